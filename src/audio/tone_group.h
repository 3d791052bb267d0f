#pragma once
// A faster rendering of the same tones as RenderTone, bit for bit: the
// envelope depends only on the duration, so one envelope serves every note of
// that duration, and the oscillator chains of several notes run side by side
// in vector lanes of double precision in place of the extended type.
//
// Doubles give the same samples only because of the tones there are: for
// every note of NoteTable at every duration the tokens can set, each y_k and
// x_k, rounded to single, comes out as from the extended chain. This holds by
// test, not by proof: ToneCacheTest.EveryReachableToneEqualsTheReferenceBitForBit
// (tests/audio/tone_cache_test.cpp) renders all 496 tones both ways and
// compares every sample, and the golden digests pin the reference itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// x86-64 picks an AVX2 or a baseline clone of the group's loop at load time
// (target_clones is an x86 attribute). The other targets have one loop:
// AArch64 runs each four-lane vector as two NEON operations on two doubles
// (NEON is part of every AArch64 CPU; under qemu it took about as long as
// scalar lanes, and its loop issues about a third of their instructions per
// tone, with one two-lane division for every two scalar ones); riscv64's
// baseline, rv64gc, has no vector unit, so the compiler runs the lanes one
// by one in double; WebAssembly has one instruction set.
#if defined(__x86_64__)
#define TONERENDER_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TONERENDER_CLONES
#endif

namespace tonerender {

// Envelope factors EnvelopeFactor(k, N) for k = first .. first + out.size() - 1.
void FillEnvelope(float note_length, std::int64_t first, std::span<double> out);

// Notes rendered together by one ToneGroup.
inline constexpr std::size_t ToneGroupWidth = 16;

// Up to ToneGroupWidth tones of one duration (> 0), rendered side by side in
// consecutive stretches of samples. Every frequency must be a NoteTable value:
// the rounding assumes |y| < 2^31, which holds for all of them.
class ToneGroup {
 public:
  explicit ToneGroup(std::span<const float> frequencies);

  // Renders samples k = first, first + 1, ... of every tone, one per factor of
  // `envelope` (EnvelopeFactor(k, N) of the group's duration, from k = first on), into
  // outputs[i][k] for tone i. Stretches must follow each other from k = 0.
  void Render(std::span<const double> envelope, std::size_t first, std::span<std::int16_t* const> outputs);

 private:
  using Doubles = double __attribute__((vector_size(32)));  // four lanes
  static constexpr std::size_t VectorLanes = 4;
  static constexpr std::size_t MaxVectors = ToneGroupWidth / VectorLanes;
  struct State {
    std::array<Doubles, MaxVectors> w;  // oscillator steps
    std::array<Doubles, MaxVectors> x;
    std::array<Doubles, MaxVectors> y;
  };
  // One clone for AVX2 and one baseline, chosen when the program loads.
  TONERENDER_CLONES static void Run(State& state, std::size_t vectors, std::span<const double> envelope,
                                    std::size_t first, std::span<std::int16_t* const> outputs);

  State state_{};
  std::size_t vectors_;  // vectors that hold a tone
};

}  // namespace tonerender
