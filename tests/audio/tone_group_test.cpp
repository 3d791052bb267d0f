// Every kernel of ToneGroup against the reference, on every tone the tables
// can produce: the kernel the processor picks is only one of them, so each is
// run here by name wherever the processor can run it.

#include "audio/tone_group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "audio/tone.h"
#include "tone_runs.h"

namespace tonerender {
namespace {

struct KernelCase {
  ToneKernel kernel;
  const char* name;
};

const KernelCase Kernels[] = {{ToneKernel::Portable, "portable"}, {ToneKernel::Avx2, "AVX2"}};

// How a layout hands a group its envelope: stored, or computed by the group
// into the runs, or computed into one buffer of a piece that every piece is
// rendered over (output_first = first), each copied out before the next.
enum class Envelope { Stored, Computed, ComputedIntoOneBuffer };

// The tones of one duration rendered by `kernel` in groups of `width`, the
// envelope handed over, or computed by the group, in pieces of `piece`
// factors.
std::vector<std::vector<std::int16_t>> RenderInGroups(ToneKernel kernel, std::span<const float> frequencies,
                                                      float duration, std::size_t width, std::size_t piece,
                                                      Envelope envelope_source) {
  const float n = NoteLength(duration);
  const auto count = static_cast<std::size_t>(LastSampleIndex(n) + 1);
  std::vector<double> envelope(count);
  FillEnvelope(n, 0, envelope);
  std::vector<std::vector<std::int16_t>> runs(frequencies.size(), std::vector<std::int16_t>(count));
  for (std::size_t begin = 0; begin < frequencies.size(); begin += width) {
    const std::size_t end = std::min(frequencies.size(), begin + width);
    std::vector<std::int16_t*> outputs;
    for (std::size_t i = begin; i < end; ++i) outputs.push_back(runs[i].data());
    ToneGroup group(frequencies.subspan(begin, end - begin), kernel);
    std::vector<std::vector<std::int16_t>> buffers(end - begin, std::vector<std::int16_t>(piece));
    std::vector<std::int16_t*> buffer_outputs;
    for (std::vector<std::int16_t>& buffer : buffers) buffer_outputs.push_back(buffer.data());
    for (std::size_t first = 0; first < count; first += piece) {
      const std::size_t stretch = std::min(piece, count - first);
      if (envelope_source == Envelope::Computed) {
        group.RenderComputingEnvelope(n, first, stretch, outputs);
      } else if (envelope_source == Envelope::ComputedIntoOneBuffer) {
        group.RenderComputingEnvelope(n, first, stretch, buffer_outputs, first);
        for (std::size_t i = 0; i < buffers.size(); ++i) {
          std::copy_n(buffers[i].begin(), stretch,
                      runs[begin + i].begin() + static_cast<std::ptrdiff_t>(first));
        }
      } else {
        group.Render(std::span<const double>(envelope).subspan(first, stretch), first, outputs);
      }
    }
  }
  return runs;
}

// Each kernel renders eight samples of a tone at a time into its run, the
// rest one by one; groups of every size leave some vectors and some lanes of
// a vector empty, and envelope pieces that are no multiple of eight leave a
// rest in every piece. A group of up to SelfEnvelopeTones tones that
// computes its envelope takes the multiplying step, its factors from tables
// of 64 steps that pieces of 7, 1003 and 2^14 cut at many offsets, one tone
// in scalar chains, two to four in the portable kernel's scalar lanes or an
// AVX2 vector, five to eight with AVX2 as a full vector followed by one of
// one to four tones (whose chains change places with the first vector's for
// it); wider it takes stretches of factors, as the portable kernel does from
// five tones on. Up to
// five vectors the AVX2 chains round with integer operations, wider through
// single precision: in groups of 20 (of the 62 notes of a duration, three of
// 20, five vectors each, and one of 2) every tone takes the first way. Full
// groups of 32 (all notes in two groups) with the cache's pieces, the lone
// tone, one full vector and the widest small group computing their
// envelopes, and the odd
// cases, must all equal RenderTone sample for sample on all 496 tones.
TEST(ToneGroupTest, EveryKernelRendersEveryReachableToneBitForBit) {
  struct Layout {
    std::size_t width;
    std::size_t piece;
    Envelope envelope;
    bool every_duration;  // else the two shortest: enough for every rest and empty lane, and quick
  };
  const Layout layouts[] = {
      {ToneGroupWidth, 1 << 14, Envelope::Stored, true},
      {20, 1 << 14, Envelope::Stored, true},
      {5, 1003, Envelope::Stored, false},
      {12, 8, Envelope::Stored, false},
      {1, 7, Envelope::Stored, false},
      {1, 1 << 14, Envelope::Computed, true},
      {ToneGroup::VectorLanes, 1 << 14, Envelope::Computed, true},
      {SelfEnvelopeTones, 1 << 14, Envelope::Computed, true},
      {2, 7, Envelope::Computed, false},
      {3, 1003, Envelope::Computed, false},
      {5, 7, Envelope::Computed, false},
      {7, 1003, Envelope::Computed, false},
      {SelfEnvelopeTones + 1, 1003, Envelope::Computed, false},
      // Into one buffer: the lone tone as the tone cache streams it, and each
      // other way of computing the envelope.
      {1, 1 << 15, Envelope::ComputedIntoOneBuffer, true},
      {1, 1003, Envelope::ComputedIntoOneBuffer, false},
      {ToneGroup::VectorLanes, 7, Envelope::ComputedIntoOneBuffer, false},
      {SelfEnvelopeTones, 1003, Envelope::ComputedIntoOneBuffer, false},
      {SelfEnvelopeTones + 1, 1003, Envelope::ComputedIntoOneBuffer, false},
  };
  std::map<float, std::vector<ToneRun>> by_duration;
  for (const ToneRun& run : AllToneRuns()) {
    if (run.duration > 0.0f) by_duration[run.duration].push_back(run);
  }
  std::map<float, std::vector<std::vector<std::int16_t>>> expected;
  for (const auto& [duration, runs] : by_duration) {
    for (const ToneRun& run : runs) expected[duration].push_back(RenderToneSamples(run.hz, run.duration));
  }
  for (const KernelCase& k : Kernels) {
    if (!ToneKernelRuns(k.kernel)) {
      std::cout << "[   NOTE   ] this processor cannot run the " << k.name << " kernel: not tested here\n";
      continue;
    }
    for (const Layout& layout : layouts) {
      for (const auto& [duration, runs] : by_duration) {
        if (!layout.every_duration && duration > 0.125f) continue;
        std::vector<float> frequencies;
        for (const ToneRun& run : runs) frequencies.push_back(run.hz);
        const auto got =
            RenderInGroups(k.kernel, frequencies, duration, layout.width, layout.piece, layout.envelope);
        for (std::size_t i = 0; i < runs.size(); ++i) {
          const std::vector<std::int16_t>& want = expected[duration][i];
          ASSERT_EQ(got[i].size(), want.size());
          const auto mismatch = std::mismatch(want.begin(), want.end(), got[i].begin());
          EXPECT_EQ(mismatch.first, want.end())
              << k.name << " kernel, groups of " << layout.width << ", pieces of " << layout.piece
              << (layout.envelope == Envelope::Stored ? " stored" : " computed")
              << (layout.envelope == Envelope::ComputedIntoOneBuffer ? " into one buffer" : "") << ": "
              << runs[i].note << ' ' << duration << " differs first at sample "
              << (mismatch.first - want.begin());
        }
      }
    }
  }
}

// A kernel this processor cannot run stops the program with a message in
// every build, not only where asserts are on: a value that names no kernel,
// and the AVX2 kernel wherever there is no AVX2 (off x86-64, or under the
// older CPU that .ci/older-cpu emulates).
TEST(ToneKernelDeathTest, AKernelThatCannotRunHereStopsTheProgram) {
  const float a2 = 440.0f;
  std::vector<ToneKernel> refused = {static_cast<ToneKernel>(7)};
  if (!ToneKernelRuns(ToneKernel::Avx2)) refused.push_back(ToneKernel::Avx2);
  for (const ToneKernel kernel : refused) {
    SCOPED_TRACE(static_cast<int>(kernel));
    EXPECT_FALSE(ToneKernelRuns(kernel));
    EXPECT_DEATH(ToneGroup(std::span(&a2, 1), kernel), "cannot run on this processor");
  }
}

}  // namespace
}  // namespace tonerender
