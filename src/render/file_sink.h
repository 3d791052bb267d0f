#pragma once
// The render's output at a path, opened only once the render has all of its
// memory: a render that runs out of memory never creates or touches the file.
// What goes into it (a WAV stream, an encoder's bytes) is the inner sink's,
// which writes into whichever byte sink Begin opened.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "io/byte_sink.h"
#include "io/io_error.h"
#include "io/output_file.h"
#include "io/stream_sink.h"
#include "render/render_sink.h"

namespace tonerender {

class FileSink final : public RenderSink {
 public:
  // Makes the inner sink over the byte sink that Begin will open; it must
  // take every byte of memory it needs here, before anything is opened.
  using MakeInner = std::function<std::unique_ptr<RenderSink>(ByteSink& bytes)>;

  // Nothing at `path` is touched before Begin.
  FileSink(std::string path, const MakeInner& make_inner);

  // Opens the output: a path that names a stream (a FIFO, a terminal; see
  // OpenIfStream) is written as a stream; any other is opened as an
  // OutputFile. Then the inner sink's Begin. A file that cannot be opened is
  // left as it was, and its error is what Finish returns.
  void Begin(std::uint64_t total_samples) override;

  void AppendSample(std::int16_t value) override { inner_->AppendSample(value); }
  void AppendRun(std::span<const std::int16_t> run, bool first_use) override {
    inner_->AppendRun(run, first_use);
  }
  void BeforeWait() override { inner_->BeforeWait(); }
  [[nodiscard]] bool failed() const override { return open_error_.has_value() || inner_->failed(); }
  [[nodiscard]] std::optional<IoError> Finish() override;

 private:
  // The bytes go to whichever of the two Begin opened; until then, to the
  // file, which stays closed.
  class Chosen final : public ByteSink {
   public:
    explicit Chosen(ByteSink& first) : target_(&first) {}
    void Choose(ByteSink& target) { target_ = &target; }
    [[nodiscard]] int WriteAll(const std::uint8_t* bytes, std::size_t count) override {
      return target_->WriteAll(bytes, count);
    }
    [[nodiscard]] int WriteGathered(iovec* pieces, std::size_t count) override {
      return target_->WriteGathered(pieces, count);
    }
    void Reserve(std::uint64_t length) override { target_->Reserve(length); }
    [[nodiscard]] bool Seekable() const override { return target_->Seekable(); }
    [[nodiscard]] int CutAt(std::uint64_t length) override { return target_->CutAt(length); }
    [[nodiscard]] int WriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) override {
      return target_->WriteAt(offset, bytes, count);
    }
    [[nodiscard]] int Close() override { return target_->Close(); }
    void Abandon() override { target_->Abandon(); }
    [[nodiscard]] std::string TakeName() override { return target_->TakeName(); }

   private:
    ByteSink* target_;
  };

  std::string path_;
  OutputFile file_;
  std::optional<StreamSink> stream_;
  Chosen chosen_{file_};
  std::optional<IoError> open_error_;
  // Last: dropped unfinished, it abandons chosen_, so it goes first.
  std::unique_ptr<RenderSink> inner_;
};

// The WAV file at `path`: FileSink with a WavSink inside, whose buffer of
// `buffer_size` bytes is allocated here; `reserve` as for WavSink.
[[nodiscard]] std::unique_ptr<FileSink> WavFileAt(std::string path, std::size_t buffer_size, bool reserve);

}  // namespace tonerender
