#include "library/in_memory_wav.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#include "audio/sample_bytes.h"
#include "audio/tone.h"
#include "audio/wav_header.h"
#include "render/render.h"
#include "render/render_sink.h"

namespace tonerender {
namespace {

// Progress is reported as each tone becomes ready and, between tones, at
// least this many bytes of output apart.
constexpr std::uint64_t ProgressStep = std::uint64_t{1} << 20;

class ProgressMeter {
 public:
  ProgressMeter(const RenderProgress* progress, std::uint64_t done, std::uint64_t total)
      : progress_(progress), done_(done), total_(total) {}
  void Advance(std::uint64_t units) {
    done_ += units;
    if (progress_ != nullptr) (*progress_)(done_, total_);
  }

 private:
  const RenderProgress* progress_;
  std::uint64_t done_;
  std::uint64_t total_;
};

// The samples copied into the caller's memory as each run comes, with the
// progress reported on the way. Memory takes every byte: it never fails.
class MemorySink final : public RenderSink {
 public:
  MemorySink(std::span<std::uint8_t> out, std::uint64_t before, std::uint64_t tone_units,
             const RenderProgress* progress)
      : out_(out), progress_(progress), meter_(progress, before, before + tone_units + out.size()) {}

  void Begin(std::uint64_t /*total_samples*/) override {}

  void AppendSample(std::int16_t value) override {
    CopyInFileOrder(std::span(&value, 1), out_.data() + at_);
    at_ += sizeof value;
    unreported_ += sizeof value;
  }

  void AppendRun(std::span<const std::int16_t> run, bool first_use) override {
    if (progress_ != nullptr && first_use) meter_.Advance(std::exchange(unreported_, 0) + run.size_bytes());
    CopyInFileOrder(run, out_.data() + at_);
    at_ += run.size_bytes();
    unreported_ += run.size_bytes();
    if (progress_ != nullptr && unreported_ >= ProgressStep) meter_.Advance(std::exchange(unreported_, 0));
  }

  // Every run is copied as it comes: nothing is held.
  void BeforeWait() override {}

  [[nodiscard]] bool failed() const override { return false; }

  [[nodiscard]] std::optional<IoError> Finish() override {
    // The last call reaches the total; a score without samples has had no call yet.
    if (progress_ != nullptr && (unreported_ > 0 || out_.empty())) meter_.Advance(unreported_);
    return std::nullopt;
  }

 private:
  std::span<std::uint8_t> out_;
  const RenderProgress* progress_;
  ProgressMeter meter_;
  std::size_t at_ = 0;
  std::uint64_t unreported_ = 0;
};

}  // namespace

std::size_t BufferSize(std::uint64_t count) {
  // Allocators refuse anything above PTRDIFF_MAX bytes.
  if (count > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) throw std::bad_alloc();
  return static_cast<std::size_t>(count);
}

void WriteSamples(const TonePlan& plan, std::span<std::uint8_t> out, std::uint64_t before,
                  const RenderProgress* progress) {
  // Two units per sample of each distinct tone, counted as it becomes ready.
  std::uint64_t tone_units = 0;
  if (progress != nullptr) {
    for (const ToneKey& tone : plan.tones) tone_units += 2 * NoteSampleCount(tone.duration);
  }
  MemorySink sink(out, before, tone_units, progress);
  // A memory sink reports no failure: there is none to hand on.
  static_cast<void>(Render(plan, Synthesis::Fast, sink));
}

void WriteWavFile(const TonePlan& plan, std::span<std::uint8_t> out, const RenderProgress* progress) {
  const auto header = HeaderBytes(WavHeaderForLength(static_cast<std::int64_t>(out.size())));
  std::copy(header.begin(), header.end(), out.begin());
  WriteSamples(plan, out.subspan(HeaderSize), HeaderSize, progress);
}

std::size_t WriteWavInto(const TonePlan& plan, const std::function<std::uint8_t*(std::size_t)>& grow) {
  const std::size_t size = BufferSize(PlanWavSize(plan));
  WriteWavFile(plan, std::span(grow(size), size), nullptr);
  return size;
}

}  // namespace tonerender
