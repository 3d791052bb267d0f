#pragma once
// A chain's step with two multiplications where the exact step has a
// multiplication more and a division, and a side check that says when its
// roundings could differ from the exact step's, which is then taken instead.
// Every value is the exact step's (tone_kernels.h):
//   exact:        y' = float(y + (w * x) * e)      x' = float(x - (w * y') / e)
//   multiplying:  y' = float(y + x * p)            x' = float(x - y' * q)
// with p close to w * e and q close to w / e. A chain's step waits for the
// one before it; the multiplying step takes two multiplications and a
// division off that wait, and the check, which only a rare branch depends
// on, runs beside it.
//
// The factors come from two short tables in place of an exponential a step:
// e_k = exp(a_k) with a_k = k * D / (N * 2 * PiApprox) (tone.h), and for
// k = Block * j + i, exp(a_k) is close to exp(Block * j * c) * exp(i * c)
// with c = D / (N * 2 * PiApprox) in double: one exponential every Block
// steps and Block of them per tone, where the exact factor takes one a step.
//
// Why the check is sound. Let u = 2^-53, the relative error of one rounding
// to double. With |p - w * e| and |q - w / e| at most r (w * e) and r (w / e),
// the products x * p and y' * q, each rounded once, lie within (r + u) of
// x * w * e and y' * w / e (relatively), and the exact step's terms, rounded
// once from the same exact products, within u: the terms differ by at most
// (r + 2u) |term|, and the sums, each rounded once more, by at most
// (r + 2u) |term| + 2u |sum| plus a hair. The sum rounds to the same single
// as the exact one wherever no single's rounding boundary lies that close to
// it: rounding to single is monotone, so if sum - m and sum + m round to the
// same single for a margin m above that distance, every value between them
// does. SumMargin's 2^-47 (64u) covers r = FactorError (32u, which
// EveryReachableFactorIsWithinItsBound in tests/audio checks for every
// reachable duration and k, the rounding of w * and w / the high factor and
// of 1 / the low one included), the 2u, the roundings of sum -+ m and the
// margin's own, with room to spare; the check fails about once in 2^22
// halves, about ten times in a hundred 4 s tones.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "audio/envelope_exp.h"
#include "audio/tone.h"

namespace tonerender::tone_kernels {

// Steps per high factor, and the number of low ones. The low tables (1 KiB)
// live on the stack of the thread that renders, which for the program's own
// thread may be as small as 20 KiB (E2eLimits.SmallStackIsEnough): with 512
// low factors (8 KiB) the program failed on such a stack with a few KiB of
// environment, where with 64 it fails no sooner than it did before.
inline constexpr std::size_t FactorBlock = 64;

// The largest relative distance of (w * high) * low from w * e_k, and of
// (w / high) * (1 / low) from w / e_k, that SumMargin allows for.
inline constexpr double FactorError = 0x1p-48;
inline constexpr double SumMargin = 0x1p-47;

// c, in double: exp(m * c) is close to e_m.
inline double EnvelopeRate(float note_length) {
  return static_cast<double>(static_cast<long double>(DecayRate) /
                             (static_cast<long double>(note_length) * 2.0L * PiApprox));
}

// exp(m * c): the high factor of m = Block * j, the low factor of m = i.
inline double SplitExponent(double rate, std::size_t m) { return static_cast<double>(m) * rate; }
inline double SplitFactor(double rate, std::size_t m) { return EnvelopeExp(SplitExponent(rate, m)); }

// The low factors of steps first .. first + count - 1 and their inverses, at
// [k % FactorBlock]; the others are left 0.
struct LowFactors {
  std::array<double, FactorBlock> factor{};
  std::array<double, FactorBlock> inverse{};

  LowFactors(double rate, std::size_t first, std::size_t count) {
    for (std::size_t s = 0; s < std::min(count, FactorBlock); ++s) {
      const std::size_t i = (first + s) % FactorBlock;
      factor[i] = SplitFactor(rate, i);
      inverse[i] = 1.0 / factor[i];
    }
  }
};

// Whether `sum`, computed as term plus a base, rounds to single as the exact
// step's sum does, where its term `term` came from factors within
// FactorError. False leaves it undecided: the exact step decides.
inline bool RoundsAsExact(double sum, double term) {
  const double margin = SumMargin * (std::fabs(sum) + std::fabs(term));
  return static_cast<float>(sum - margin) == static_cast<float>(sum + margin);
}

// The exact step's halves at step k, for a half the check leaves undecided:
// out of the chains' loops, which so keep their registers.
[[gnu::noinline, gnu::cold]] inline float ExactYHalf(double w, double x, double y, std::size_t k,
                                                     float note_length) {
  return static_cast<float>(y + (w * x) * EnvelopeFactor(static_cast<std::int64_t>(k), note_length));
}
[[gnu::noinline, gnu::cold]] inline float ExactXHalf(double w, double x, double y, std::size_t k,
                                                     float note_length) {
  return static_cast<float>(x - (w * y) / EnvelopeFactor(static_cast<std::int64_t>(k), note_length));
}

}  // namespace tonerender::tone_kernels
