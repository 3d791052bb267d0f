// The synthesis alone, on one core, without the program around it: how fast
// each piece runs, so that a target on a whole run can be held against what
// its pieces cost. Run by hand (build target tonerender-synthesis-floor),
// pinned to one processor for steady figures:
//
//   taskset -c 2 build/tonerender-synthesis-floor
//
// It prints, best of several passes over a 4-second tone (176401 samples):
//  - the reference rendering (RenderTone), ns per sample;
//  - envelope factors (FillEnvelope), ns per factor;
//  - each tone group kernel the processor runs, for 1 to 32 tones a group,
//    ns per group step and per sample, with the samples stored into runs and,
//    for the AVX2 kernel, without them (the arithmetic alone);
//  - each kernel for 1 to 8 tones a group computing its own envelope as it
//    goes, the factors' cost included.
// One tone is a single chain of dependent steps: its ns per step is the
// latency of one step, the floor of any score of one long note.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "audio/sample_sink.h"
#include "audio/tone.h"
#include "audio/tone_group.h"
#include "score/tables.h"

namespace {

using tonerender::ToneKernel;

constexpr float Duration = 4.0f;
constexpr int Passes = 7;

template <typename Work>
double BestSeconds(Work work) {
  double best = 1e30;
  for (int pass = 0; pass < Passes; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

struct CountingSink final : tonerender::SampleSink {
  std::int64_t sum = 0;
  void AppendSample(std::int16_t value) override { sum += value; }
};

}  // namespace

int main() {
  const float n = tonerender::NoteLength(Duration);
  const auto steps = static_cast<std::size_t>(tonerender::LastSampleIndex(n) + 1);
  std::printf("one tone of %g s: %zu samples\n", static_cast<double>(Duration), steps);

  CountingSink sink;
  const double reference = BestSeconds([&] { tonerender::RenderTone(440.0f, Duration, sink); });
  std::printf("reference (RenderTone)         %7.2f ns/sample\n",
              reference * 1e9 / static_cast<double>(steps));

  std::vector<double> envelope(steps);
  const double factors = BestSeconds([&] { tonerender::FillEnvelope(n, 0, envelope); });
  std::printf("envelope (FillEnvelope)        %7.2f ns/factor\n", factors * 1e9 / static_cast<double>(steps));

  constexpr std::size_t Piece = 1 << 14;  // as the tone cache hands the envelope over
  std::vector<std::vector<std::int16_t>> runs(tonerender::ToneGroupWidth, std::vector<std::int16_t>(steps));
  std::vector<std::int16_t*> outputs;
  for (auto& run : runs) outputs.push_back(run.data());
  struct KernelName {
    ToneKernel kernel;
    const char* name;
  };
  for (const KernelName k :
       {KernelName{ToneKernel::Portable, "portable"}, KernelName{ToneKernel::Avx2, "AVX2"}}) {
    if (!tonerender::ToneKernelRuns(k.kernel)) {
      std::printf("%s kernel: not on this processor\n", k.name);
      continue;
    }
    // 20 tones are the widest group whose AVX2 chains round with integer
    // operations, 24 the narrowest that converts to single and back; 30 the
    // gamut's second group of a duration.
    for (const std::size_t width : {1, 4, 8, 16, 20, 24, 30, 32}) {
      std::vector<float> frequencies;
      for (std::size_t i = 0; i < width; ++i) frequencies.push_back(tonerender::NoteTable[20 + i].value);
      const auto render = [&](std::size_t stored) {
        return BestSeconds([&] {
          tonerender::ToneGroup group(frequencies, k.kernel);
          for (std::size_t first = 0; first < steps; first += Piece) {
            const std::size_t count = std::min(Piece, steps - first);
            group.Render(std::span<const double>(envelope).subspan(first, count), first,
                         std::span<std::int16_t* const>(outputs).first(stored));
          }
        });
      };
      const double stored = render(width);
      std::printf("%-8s kernel, %2zu tones: %7.2f ns/step, %6.3f ns/sample", k.name, width,
                  stored * 1e9 / static_cast<double>(steps),
                  stored * 1e9 / static_cast<double>(steps * width));
      if (k.kernel == ToneKernel::Avx2) {
        const double arithmetic = render(0);
        std::printf("; arithmetic alone %6.3f ns/sample",
                    arithmetic * 1e9 / static_cast<double>(steps * width));
      }
      std::printf("\n");
    }
    // A group that computes its own envelope: the factors' cost is in these.
    for (const std::size_t width : {1, 2, 3, 4, 5, 8}) {
      std::vector<float> frequencies;
      for (std::size_t i = 0; i < width; ++i) frequencies.push_back(tonerender::NoteTable[20 + i].value);
      const double seconds = BestSeconds([&] {
        tonerender::ToneGroup group(frequencies, k.kernel);
        for (std::size_t first = 0; first < steps; first += Piece) {
          group.RenderComputingEnvelope(n, first, std::min(Piece, steps - first),
                                        std::span<std::int16_t* const>(outputs).first(width));
        }
      });
      std::printf("%-8s kernel, %2zu tones computing its envelope: %7.2f ns/step, %6.3f ns/sample\n", k.name,
                  width, seconds * 1e9 / static_cast<double>(steps),
                  seconds * 1e9 / static_cast<double>(steps * width));
    }
  }
  return 0;
}
