/*
 * Renders into a temporary file where the path can be replaced, otherwise straight into the path,
 * and commits the replacement only after the inner sink finishes without error.
 */
#include "render/wav_replacement_sink.h"

#include <utility>
#include <variant>

namespace tonerender {

void WavReplacementSink::Begin(std::uint64_t total_samples) {
  if (ReplacementFile::CanReplace(path_)) {
    auto created = ReplacementFile::Create(path_);
    if (auto* error = std::get_if<IoError>(&created)) {
      open_error_ = std::move(*error);
      // file_ stays null from here: failed() and Finish look at open_error_ first, so neither
      // reaches it.
      return;
    }
    replacement_.emplace(std::get<ReplacementFile>(std::move(created)));
    file_ = WavFileAt(replacement_->path(), buffer_size_, reserve_);
  } else {
    file_ = WavFileAt(path_, buffer_size_, reserve_);
  }
  file_->Begin(total_samples);
}

std::optional<IoError> WavReplacementSink::Finish() {
  if (open_error_) return std::move(open_error_);
  if (auto error = file_->Finish()) {
    error->path = path_;
    return error;
  }
  // Without a replacement the samples went to path_ itself, which leaves nothing to commit.
  if (!replacement_) return std::nullopt;
  auto error = replacement_->Commit();
  if (error) error->path = path_;
  return error;
}

}  // namespace tonerender
