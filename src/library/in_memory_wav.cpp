#include "library/in_memory_wav.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "audio/sample_bytes.h"
#include "audio/tone.h"
#include "audio/tone_cache.h"
#include "audio/wav_header.h"
#include "render/plan_runs.h"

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
  ProgressMeter meter(progress, before, before + tone_units + out.size());
  ToneCache cache(plan.tones, plan.sequence, DefaultThreadCount());
  std::size_t at = 0;
  std::uint64_t unreported = 0;
  TakeRuns(
      plan, cache, [] {},
      [&](std::span<const std::int16_t> samples, bool first_use) {
        if (progress != nullptr && first_use)
          meter.Advance(std::exchange(unreported, 0) + samples.size_bytes());
        CopyInFileOrder(samples, out.data() + at);
        at += samples.size_bytes();
        unreported += samples.size_bytes();
        if (progress != nullptr && unreported >= ProgressStep) meter.Advance(std::exchange(unreported, 0));
        return true;
      });
  // The last call reaches the total; a score without samples has had no call yet.
  if (progress != nullptr && (unreported > 0 || out.empty())) meter.Advance(unreported);
}

void WriteWavFile(const TonePlan& plan, std::span<std::uint8_t> out, const RenderProgress* progress) {
  const auto header = HeaderBytes(WavHeaderForLength(static_cast<std::int64_t>(out.size())));
  std::copy(header.begin(), header.end(), out.begin());
  WriteSamples(plan, out.subspan(HeaderSize), HeaderSize, progress);
}

}  // namespace tonerender
