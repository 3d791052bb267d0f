// A ToneGroup's dispatch: which kernels this processor runs, and each call
// handed to the kernel the group was made for (audio/tone_kernels.h).

#include "audio/tone_group.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

bool ToneKernelRuns(ToneKernel kernel) {
  switch (kernel) {
    case ToneKernel::Portable:
      return true;
    case ToneKernel::Avx2:
#if defined(__x86_64__)
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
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
                                        std::span<std::int16_t* const> outputs) {
  assert(outputs.size() <= vectors_ * VectorLanes);
  if (tones_ <= SelfEnvelopeTones) {
#if defined(__x86_64__)
    if (kernel_ == ToneKernel::Avx2 && tones_ > 1) {
      tone_kernels::RunAvx2VectorComputingEnvelope(state_, note_length, first, count, outputs);
      return;
    }
#endif
    tone_kernels::RunScalarComputingEnvelope(state_, tones_, note_length, first, count, outputs);
    return;
  }
  // A stretch of factors, then the group's steps over them, in L1.
  constexpr std::size_t Stretch = 512;
  std::array<double, Stretch> factors{};
  for (std::size_t done = 0; done < count; done += Stretch) {
    const std::span<double> stretch = std::span(factors).first(std::min(Stretch, count - done));
    FillEnvelope(note_length, static_cast<std::int64_t>(first + done), stretch);
    Render(stretch, first + done, outputs);
  }
}

}  // namespace tonerender
