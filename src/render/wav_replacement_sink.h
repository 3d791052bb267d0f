#pragma once
// The render's WAV file put in the place of the file at a path only once it
// is whole (io/replacement_file.h): while it is written, and after a render
// that fails or is dropped part-way, the path names the older file as it was,
// or nothing when there was none. A path that names a stream or a device is
// written in place, as the WAV file's FileSink writes it
// (WavFileAt).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "io/io_error.h"
#include "io/replacement_file.h"
#include "render/file_sink.h"
#include "render/render_sink.h"

namespace tonerender {

class WavReplacementSink final : public RenderSink {
 public:
  // Nothing at `path` is touched before Begin. `buffer_size` and `reserve`
  // as for WavSink.
  WavReplacementSink(std::string path, std::size_t buffer_size, bool reserve)
      : path_(std::move(path)), buffer_size_(buffer_size), reserve_(reserve) {}

  // Creates the temporary file beside the older one and opens it as
  // WavFileAt's sink does; the write buffer is allocated here too, and should it
  // fail, the temporary file is removed on the way out.
  void Begin(std::uint64_t total_samples) override;

  void AppendSample(std::int16_t value) override { file_->AppendSample(value); }
  void AppendRun(std::span<const std::int16_t> run, bool first_use) override {
    file_->AppendRun(run, first_use);
  }
  void BeforeWait() override { file_->BeforeWait(); }
  [[nodiscard]] bool failed() const override { return open_error_.has_value() || file_->failed(); }

  // Ends the file and, when it is whole, renames it over the older one. Every
  // error names the path, never the temporary file.
  [[nodiscard]] std::optional<IoError> Finish() override;

 private:
  std::string path_;
  std::size_t buffer_size_;
  bool reserve_;
  std::optional<IoError> open_error_;
  std::optional<ReplacementFile> replacement_;  // before file_: removed only once file_ is dropped
  std::unique_ptr<FileSink> file_;
};

}  // namespace tonerender
