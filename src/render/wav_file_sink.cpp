/*
 * Picks the output when the render begins, a stream if the path opens as one and a file otherwise,
 * and passes on the WAV sink's result unless opening failed.
 */
#include "render/wav_file_sink.h"

#include <utility>

namespace tonerender {

WavFileSink::WavFileSink(std::string path, std::size_t buffer_size, bool reserve)
    : path_(std::move(path)), wav_(chosen_, buffer_size, reserve) {}

void WavFileSink::Begin(std::uint64_t total_samples) {
  StreamOpen stream = OpenIfStream(path_);
  if (stream.error) {
    open_error_ = std::move(stream.error);
    return;
  }
  if (stream.fd.valid()) {
    // path_ is given up here, so nothing later may read it.
    chosen_.Choose(stream_.emplace(std::move(stream.fd), std::move(path_)));
  } else if (auto error = file_.Open(path_)) {
    open_error_ = std::move(error);
    return;
  }
  wav_.Begin(total_samples);
}

std::optional<IoError> WavFileSink::Finish() {
  // wav_ never began in this case, so it must not be finished.
  if (open_error_) return std::move(open_error_);
  return wav_.Finish();
}

}  // namespace tonerender
