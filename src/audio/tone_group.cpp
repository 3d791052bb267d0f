// A ToneGroup's dispatch: which kernels this processor runs, and each call
// handed to the kernel the group was made for (audio/tone_kernels.h).

#include "audio/tone_group.h"

// The processor's features as the C library recorded them when the program
// started (glibc 2.33 on): AVX2 and whether the system saves its registers,
// with no instruction of its own. Asked through __builtin_cpu_supports
// instead, the compiler's run-time library surveys the processor again
// before main, with a dozen cpuid instructions that a hypervisor traps
// (figures: bench/NOTES.md). Other C libraries (MinGW's) have no such
// header, and clang's C++ cannot read it: its functions return C's _Bool.
#if defined(__x86_64__) && defined(__has_include) && !defined(__clang__)
#if __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define TONERENDER_GLIBC_CPU_RECORD 1
#endif
#endif

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "audio/tone.h"
#include "audio/tone_kernels.h"

namespace tonerender {

void FillEnvelope(float note_length, std::int64_t first, std::span<double> out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = EnvelopeFactor(first + static_cast<std::int64_t>(i), note_length);
  }
}

namespace {

// A kernel this processor cannot run was asked for: a fault of the caller,
// which no build lets pass, as running on would be an illegal instruction at
// best and wrong samples at worst.
[[noreturn]] void FailKernelThatCannotRun(ToneKernel kernel) {
  std::fprintf(stderr, "tonerender: %s cannot run on this processor\n",
               kernel == ToneKernel::Avx2 ? "the AVX2 tone kernel" : "no such tone kernel");
  std::abort();
}

// The first `tones` chains (at most one vector's) with the multiplying step:
// one tone in scalar chains, more with AVX2 in its vector where it runs.
void RunVectorComputingEnvelope(ToneGroup::State& state, std::size_t tones, ToneKernel kernel,
                                float note_length, std::size_t first, std::size_t count,
                                std::span<std::int16_t* const> outputs, std::size_t output_first) {
#if defined(__x86_64__)
  if (kernel == ToneKernel::Avx2 && tones > 1) {
    tone_kernels::RunAvx2VectorComputingEnvelope(state, note_length, first, count, outputs, output_first);
    return;
  }
#else
  static_cast<void>(kernel);
#endif
  tone_kernels::RunScalarComputingEnvelope(state, tones, note_length, first, count, outputs, output_first);
}

// Runs `run`, a kernel of a group's first vector, over vector `v`: the two
// vectors' chains change places for it and back.
template <typename Run>
void AsFirstVector(ToneGroup::State& state, std::size_t v, Run run) {
  const auto swap_with_first = [&] {
    for (std::array<double, ToneGroupWidth>* chains : {&state.w, &state.x, &state.y}) {
      std::swap_ranges(chains->begin(), chains->begin() + ToneGroup::VectorLanes,
                       chains->begin() + static_cast<std::ptrdiff_t>(v * ToneGroup::VectorLanes));
    }
  };
  if (v == 0) {
    run();
    return;
  }
  swap_with_first();
  run();
  swap_with_first();
}

}  // namespace

bool ToneKernelRuns(ToneKernel kernel) {
  switch (kernel) {
    case ToneKernel::Portable:
      return true;
    case ToneKernel::Avx2:
#if defined(__x86_64__)
#if defined(TONERENDER_GLIBC_CPU_RECORD)
      return CPU_FEATURE_ACTIVE(AVX2);
#else
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#endif
#else
      return false;
#endif
  }
  return false;
}

ToneKernel FastestToneKernel() {
  static const ToneKernel fastest =
      ToneKernelRuns(ToneKernel::Avx2) ? ToneKernel::Avx2 : ToneKernel::Portable;
  return fastest;
}

ToneGroup::ToneGroup(std::span<const float> frequencies, ToneKernel kernel)
    : tones_(frequencies.size()),
      vectors_((frequencies.size() + VectorLanes - 1) / VectorLanes),
      kernel_(kernel) {
  assert(!frequencies.empty() && frequencies.size() <= ToneGroupWidth);
  if (!ToneKernelRuns(kernel)) FailKernelThatCannotRun(kernel);
  for (std::size_t l = 0; l < ToneGroupWidth; ++l) {
    // Spare lanes repeat the first tone; their samples are dropped.
    state_.w[l] = OscillatorStep(frequencies[l < frequencies.size() ? l : 0]);
    state_.x[l] = StartAmplitude;
  }
}

void ToneGroup::Render(std::span<const double> envelope, std::size_t first,
                       std::span<std::int16_t* const> outputs) {
  assert(outputs.size() <= vectors_ * VectorLanes);
  switch (kernel_) {
    case ToneKernel::Portable:
      tone_kernels::RunPortable(state_, vectors_, envelope, first, outputs);
      return;
    case ToneKernel::Avx2:
#if defined(__x86_64__)
      tone_kernels::RunAvx2(state_, vectors_, envelope, first, outputs);
      return;
#else
      break;
#endif
  }
  // Only a kernel that runs here gets this far (the constructor checks).
  FailKernelThatCannotRun(kernel_);
}

void ToneGroup::RenderComputingEnvelope(float note_length, std::size_t first, std::size_t count,
                                        std::span<std::int16_t* const> outputs, std::size_t output_first) {
  assert(outputs.size() <= vectors_ * VectorLanes);
  assert(output_first <= first);
  if (tones_ <= VectorLanes) {
    RunVectorComputingEnvelope(state_, tones_, kernel_, note_length, first, count, outputs, output_first);
    return;
  }
#if defined(__x86_64__)
  if (kernel_ == ToneKernel::Avx2 && tones_ <= SelfEnvelopeTones) {
    // Each vector steps on its own, with factors of its own.
    for (std::size_t v = 0; v < vectors_; ++v) {
      const std::size_t begin = std::min(outputs.size(), v * VectorLanes);
      const std::span<std::int16_t* const> vector_outputs =
          outputs.subspan(begin, std::min(outputs.size(), begin + VectorLanes) - begin);
      AsFirstVector(state_, v, [&] {
        RunVectorComputingEnvelope(state_, std::min(VectorLanes, tones_ - v * VectorLanes), kernel_,
                                   note_length, first, count, vector_outputs, output_first);
      });
    }
    return;
  }
#endif
  // A stretch of factors, then the group's steps over them, in L1. Render
  // places its samples by the index it is given alone: the factors say which
  // samples they are.
  constexpr std::size_t Stretch = 512;
  std::array<double, Stretch> factors{};
  for (std::size_t done = 0; done < count; done += Stretch) {
    const std::span<double> stretch = std::span(factors).first(std::min(Stretch, count - done));
    FillEnvelope(note_length, static_cast<std::int64_t>(first + done), stretch);
    Render(stretch, first + done - output_first, outputs);
  }
}

}  // namespace tonerender
