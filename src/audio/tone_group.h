#pragma once
// A faster rendering of the same tones as RenderTone, bit for bit: the
// envelope depends only on the duration, so one envelope serves every note of
// that duration, and the oscillator chains of several notes run side by side
// in vector lanes of double precision in place of the extended type.
//
// Doubles give the same samples only because of the tones there are: for
// every note of NoteTable at every duration the tokens can set, each y_k and
// x_k, rounded to single, comes out as from the extended chain. This holds by
// test, not by proof: ToneGroupTest.EveryKernelRendersEveryReachableToneBitForBit
// (tests/audio/tone_group_test.cpp) renders all 496 tones with each kernel
// this processor runs and compares every sample with RenderTone, and the
// golden digests pin RenderTone itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tonerender {

// Envelope factors EnvelopeFactor(k, N) for k = first .. first + out.size() - 1.
void FillEnvelope(float note_length, std::int64_t first, std::span<double> out);

// Notes rendered together by one ToneGroup: eight vectors of four chains.
// Each chain's step waits for its previous one (a division among them), so
// only chains of other notes can fill the wait: eight vectors keep the
// divider nearly busy.
inline constexpr std::size_t ToneGroupWidth = 32;

// The widest group that computes its own envelope as it goes
// (ToneGroup::RenderComputingEnvelope) instead of reading one computed before
// it: two vectors' tones. A vector's tones take the multiplying step
// (audio/tone_multiplying_step.h) about as fast as one tone alone, so with
// AVX2 two vectors stepping one after the other, each with its own factors,
// take less time than the factors computed once and the two stepped together
// over them (figures: bench/NOTES.md).
inline constexpr std::size_t SelfEnvelopeTones = 8;

// The ways a ToneGroup can run its chains, every one with the same operations
// in the same order on each lane, and so the same samples.
enum class ToneKernel {
  // Vector code that every target compiles: pairs of SSE2 registers on
  // x86-64, pairs of NEON two-double operations on AArch64 (under qemu about
  // as fast as scalar lanes, with a third of their instructions per tone),
  // one double at a time on riscv64 (rv64gc has no vector unit), WebAssembly.
  Portable,
  // x86-64 with AVX2: full-width conversions, rounding and 16-bit transposes;
  // groups of up to five vectors round their chains to single with integer
  // operations on the doubles' bits (audio/rounded_to_single.h).
  Avx2,
};

// Whether this processor can run `kernel`.
bool ToneKernelRuns(ToneKernel kernel);

// The fastest kernel this processor runs, found on the first call.
ToneKernel FastestToneKernel();

// Up to ToneGroupWidth tones of one duration (> 0), rendered side by side in
// consecutive stretches of samples. Every frequency must be a NoteTable value:
// the rounding assumes |y| < 2^31, and the AVX2 kernel's packing of samples
// |y| < 32767.5, which hold for all of them.
class ToneGroup {
 public:
  // `kernel` must be one that ToneKernelRuns.
  explicit ToneGroup(std::span<const float> frequencies, ToneKernel kernel = FastestToneKernel());

  // Renders samples k = first, first + 1, ... of every tone, one per factor of
  // `envelope` (EnvelopeFactor(k, N) of the group's duration, from k = first on), into
  // outputs[i][k] for tone i. Stretches must follow each other from k = 0.
  void Render(std::span<const double> envelope, std::size_t first, std::span<std::int16_t* const> outputs);

  // As Render over samples k = first .. first + count - 1, each factor
  // EnvelopeFactor(k, note_length) computed on the way and stored nowhere:
  // for a group that no other group shares an envelope with. Sample k goes
  // to outputs[i][k - output_first] (output_first <= first): with
  // output_first = first, a stretch of a tone lands at the start of a buffer
  // of the stretch's size, which the next stretch may then be rendered over.
  // Groups of up to SelfEnvelopeTones tones take the multiplying step
  // (audio/tone_multiplying_step.h), its factors from two short tables: up to
  // a vector's tones together, one tone in scalar chains, two to four with
  // AVX2 in one vector; with AVX2, five to eight as two such vectors one
  // after the other. Wider groups, and the portable kernel's of more than
  // one vector (its scalar lanes, two vectors' worth one after the other,
  // measured faster than that for five tones but slower for eight), compute
  // a stretch of factors, then step over it.
  void RenderComputingEnvelope(float note_length, std::size_t first, std::size_t count,
                               std::span<std::int16_t* const> outputs, std::size_t output_first = 0);

  // Chains per vector, and vectors per group.
  static constexpr std::size_t VectorLanes = 4;
  static constexpr std::size_t MaxVectors = ToneGroupWidth / VectorLanes;

  // Every chain's single-precision state, held in doubles; lane l of vector v
  // at [v * VectorLanes + l].
  struct State {
    alignas(32) std::array<double, ToneGroupWidth> w;  // oscillator steps
    alignas(32) std::array<double, ToneGroupWidth> x;
    alignas(32) std::array<double, ToneGroupWidth> y;
  };

 private:
  State state_{};
  std::size_t tones_;
  std::size_t vectors_;  // vectors that hold a tone
  ToneKernel kernel_;
};

}  // namespace tonerender
