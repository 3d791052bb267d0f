#pragma once
// One render into two sinks, the same samples to each in the same order:
// the sound device and a file, say, from one render rather than two.

#include <cstdint>
#include <optional>
#include <span>

#include "io/io_error.h"
#include "render/render_sink.h"

namespace tonerender {

class TeeSink final : public RenderSink {
 public:
  // Both outlive the tee. `first` is always called before `second`.
  TeeSink(RenderSink& first, RenderSink& second) : first_(first), second_(second) {}

  void Begin(std::uint64_t total_samples) override {
    first_.Begin(total_samples);
    // A first sink that failed to begin leaves the second unopened.
    if (!first_.failed()) second_.Begin(total_samples);
  }
  void AppendSample(std::int16_t value) override {
    first_.AppendSample(value);
    second_.AppendSample(value);
  }
  void AppendRun(std::span<const std::int16_t> run, bool first_use) override {
    first_.AppendRun(run, first_use);
    second_.AppendRun(run, first_use);
  }
  void BeforeWait() override {
    first_.BeforeWait();
    second_.BeforeWait();
  }
  // Either failing stops the render for both.
  [[nodiscard]] bool failed() const override { return first_.failed() || second_.failed(); }

  // Each sink's Finish, unless the render failed: then neither is finished
  // with a short stream as if whole. The failed sink's Finish says why; the
  // other is left unfinished, for its owner to drop, which abandons it as a
  // failed run does (the WAV file's FileSink leaves an older file with both size fields 0).
  [[nodiscard]] std::optional<IoError> Finish() override {
    if (first_.failed()) return first_.Finish();
    if (second_.failed()) return second_.Finish();
    auto first_error = first_.Finish();
    if (first_error) return first_error;
    return second_.Finish();
  }

 private:
  RenderSink& first_;
  RenderSink& second_;
};

}  // namespace tonerender
