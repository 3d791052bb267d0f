/*
 * Opens the output when the render begins, as a stream or as a file, and hands the work to an
 * inner sink built beforehand. A failed open is kept until Finish, which then returns it without
 * calling the inner sink.
 */
#include "render/file_sink.h"

#include <utility>

#include "render/wav_sink.h"

namespace tonerender {

FileSink::FileSink(std::string path, const MakeInner& make_inner)
    : path_(std::move(path)), inner_(make_inner(chosen_)) {}

void FileSink::Begin(std::uint64_t total_samples) {
  StreamOpen stream = OpenIfStream(path_);
  if (stream.error) {
    open_error_ = std::move(stream.error);
    return;
  }
  if (stream.fd.valid()) {
    // The inner sink already holds a reference to chosen_, so changing the target redirects its
    // bytes.
    chosen_.Choose(stream_.emplace(std::move(stream.fd), std::move(path_)));
  } else if (auto error = file_.Open(path_)) {
    open_error_ = std::move(error);
    return;
  }
  inner_->Begin(total_samples);
}

std::optional<IoError> FileSink::Finish() {
  if (open_error_) return std::move(open_error_);
  return inner_->Finish();
}

std::unique_ptr<FileSink> WavFileAt(std::string path, std::size_t buffer_size, bool reserve) {
  return std::make_unique<FileSink>(std::move(path), [&](ByteSink& bytes) -> std::unique_ptr<RenderSink> {
    return std::make_unique<WavSink>(bytes, buffer_size, reserve);
  });
}

}  // namespace tonerender
