#pragma once
// The kernels a ToneGroup runs its chains with (tone_group.h), for the
// dispatch in tone_group.cpp: the portable kernel (tone_kernel_portable.cpp),
// which every target compiles, and the AVX2 kernel (tone_kernel_avx2.cpp,
// x86-64 only), whose functions are compiled for AVX2 one by one and must
// only be called where ToneKernelRuns(ToneKernel::Avx2).
//
// Every kernel does, on every lane and for every factor e of the envelope,
// exactly this, in doubles, each result rounded to single where it is stored:
//   y = float(y + (w * x) * e)
//   x = float(x - (w * y) / e)
//   sample = the low 16 bits of y rounded half away from zero
// where w * x and w * y, products of two singles, are exact. How a result
// is rounded to single, and y to a sample, is the kernel's own; every way
// gives the same values on the chains there are:
//  - to single: by conversion and back, or (the AVX2 kernel's small groups)
//    with integer operations on the doubles' bits (audio/rounded_to_single.h);
//  - y to a sample, in the portable kernel: truncated, then stepped one away
//    from zero when the fraction left, which is exact in single, is at least
//    one half, and its low 16 bits kept;
//  - y to a sample, in the AVX2 kernel: the largest single below one half
//    added with y's sign, then truncated (audio/round_half_away.h), and packed
//    to 16 bits with signed saturation, which keeps the low 16 bits of every
//    reachable sample.
// The groups that compute their own envelope (RunScalarComputingEnvelope,
// RunAvx2VectorComputingEnvelope) take the multiplying step
// (audio/tone_multiplying_step.h) instead, which gives the same values, or
// takes this step where its check cannot tell.

#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/tone.h"
#include "audio/tone_group.h"

namespace tonerender::tone_kernels {

using State = ToneGroup::State;
inline constexpr std::size_t VectorLanes = ToneGroup::VectorLanes;

// The portable kernel over the group's first `vectors` vectors: samples k =
// first .. first + envelope.size() - 1, as ToneGroup::Render.
void RunPortable(State& state, std::size_t vectors, std::span<const double> envelope, std::size_t first,
                 std::span<std::int16_t* const> outputs);

// The first `lanes` chains (1 .. VectorLanes) one by one in scalar
// doubles, with the multiplying step (audio/tone_multiplying_step.h), its
// factors from tables made on the way: samples k = first .. first + count -
// 1 into outputs[lane][k - output_first], as
// ToneGroup::RenderComputingEnvelope.
void RunScalarComputingEnvelope(State& state, std::size_t lanes, float note_length, std::size_t first,
                                std::size_t count, std::span<std::int16_t* const> outputs,
                                std::size_t output_first);

#if defined(__x86_64__)

// The AVX2 kernel over the group's first `vectors` vectors, as RunPortable.
void RunAvx2(State& state, std::size_t vectors, std::span<const double> envelope, std::size_t first,
             std::span<std::int16_t* const> outputs);

// The group's first vector (up to four chains) with AVX2 and the
// multiplying step, its factors from tables made on the way, as
// RunScalarComputingEnvelope.
void RunAvx2VectorComputingEnvelope(State& state, float note_length, std::size_t first, std::size_t count,
                                    std::span<std::int16_t* const> outputs, std::size_t output_first);

#endif  // __x86_64__

}  // namespace tonerender::tone_kernels
