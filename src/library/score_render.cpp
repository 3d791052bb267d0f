#include "library/score_render.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "audio/tone.h"
#include "audio/tone_cache.h"
#include "audio/wav_header.h"
#include "score/score_reader.h"
#include "score/tables.h"
#include "score/utf8_decoder.h"

namespace tonerender {
namespace {

static_assert(std::endian::native == std::endian::little, "samples are copied as they lie in memory");

// Progress is reported at least this many bytes of output apart.
constexpr std::uint64_t ProgressStep = std::uint64_t{1} << 20;

unsigned RenderThreads() {
#ifdef __EMSCRIPTEN__
  return 1;  // WebAssembly runs the render on the calling thread alone
#else
  return DefaultThreadCount();
#endif
}

// The plan's distinct tones split into caches: all in one without progress
// (the most work to share out over threads), one per duration with it, so
// that progress moves as each duration's tones are done.
struct RenderedTones {
  std::vector<std::unique_ptr<ToneCache>> caches;
  std::vector<std::pair<std::size_t, std::size_t>> where;  // per plan tone: cache, index in it
};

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

RenderedTones RenderTones(const TonePlan& plan, ProgressMeter* meter) {
  RenderedTones rendered;
  rendered.where.resize(plan.tones.size());
  // Tone indices by duration; durations are never NaN, so they order as keys.
  std::map<float, std::vector<std::size_t>> batches;
  for (std::size_t i = 0; i < plan.tones.size(); ++i) {
    batches[meter == nullptr ? 0.0f : plan.tones[i].duration].push_back(i);
  }
  rendered.caches.reserve(batches.size());
  const unsigned threads = RenderThreads();
  for (const auto& [duration, indices] : batches) {
    std::vector<ToneKey> keys;
    keys.reserve(indices.size());
    std::uint64_t units = 0;
    for (const std::size_t i : indices) {
      rendered.where[i] = {rendered.caches.size(), keys.size()};
      keys.push_back(plan.tones[i]);
      units += 2 * NoteSampleCount(plan.tones[i].duration);
    }
    ToneCache& cache = *rendered.caches.emplace_back(std::make_unique<ToneCache>(keys, threads));
    for (std::size_t i = 0; i < cache.size(); ++i)
      cache.Samples(i);  // every tone done before the progress moves
    if (meter != nullptr) meter->Advance(units);
  }
  return rendered;
}

}  // namespace

std::size_t BufferSize(std::uint64_t count) {
  // Allocators refuse anything above PTRDIFF_MAX bytes.
  if (count > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) throw std::bad_alloc();
  return static_cast<std::size_t>(count);
}

void WriteSamples(const TonePlan& plan, std::span<std::uint8_t> out, std::uint64_t before,
                  const RenderProgress* progress) {
  std::uint64_t tone_units = 0;
  if (progress != nullptr) {
    for (const ToneKey& tone : plan.tones) tone_units += 2 * NoteSampleCount(tone.duration);
  }
  ProgressMeter meter(progress, before, before + tone_units + out.size());
  const RenderedTones rendered = RenderTones(plan, progress != nullptr ? &meter : nullptr);

  std::size_t at = 0;
  std::uint64_t unreported = 0;
  for (const std::uint16_t index : plan.sequence) {
    const auto [cache, key] = rendered.where[index];
    const std::span<const std::int16_t> samples = rendered.caches[cache]->Samples(key);
    std::memcpy(out.data() + at, samples.data(), samples.size_bytes());
    at += samples.size_bytes();
    unreported += samples.size_bytes();
    if (progress != nullptr && unreported >= ProgressStep) meter.Advance(std::exchange(unreported, 0));
  }
  // The last call reaches the total; a score without samples has had no call yet.
  if (progress != nullptr && (unreported > 0 || out.empty())) meter.Advance(unreported);
}

void WriteWavFile(const TonePlan& plan, std::span<std::uint8_t> out, const RenderProgress* progress) {
  const auto header = HeaderBytes(WavHeaderForLength(static_cast<std::int64_t>(out.size())));
  std::copy(header.begin(), header.end(), out.begin());
  WriteSamples(plan, out.subspan(HeaderSize), HeaderSize, progress);
}

}  // namespace tonerender
