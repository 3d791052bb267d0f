#pragma once
// Rounding to the nearest whole number, halves away from zero: of one single
// or double, as the C library's llround does, in exact operations alone, on
// every system; and of eight singles at once with AVX2, as the AVX2 kernel
// of ToneGroup makes its samples.

#include <concepts>
#include <cstdint>
#include <limits>

namespace tonerender {

// v rounded half away from zero, for |v| < 2^63; any other v (NaN too) gives
// the smallest int64, as llround does on x86-64. Below 2^63 the truncation
// is exact, the truncated value is v's own with its fraction's bits
// cleared, and the fraction left is exact too.
template <std::floating_point T>
constexpr std::int64_t RoundHalfAwayToInteger(T v) {
  constexpr T Bound = static_cast<T>(9223372036854775808.0);  // 2^63
  if (!(v < Bound && v > -Bound)) return std::numeric_limits<std::int64_t>::min();
  const auto whole = static_cast<std::int64_t>(v);
  const T fraction = v - static_cast<T>(whole);
  return whole + (fraction >= static_cast<T>(0.5) ? 1 : 0) - (fraction <= static_cast<T>(-0.5) ? 1 : 0);
}

}  // namespace tonerender

// Eight singles rounded to the nearest whole number, halves away from zero,
// as 32-bit integers, with AVX2: how the AVX2 kernel of ToneGroup turns its
// y values into samples (their low 16 bits). Exact for every |y| < 2^31, where
// the truncating conversion is defined; the samples stay within +-32304.
//
// y plus the largest single below one half, c = 1/2 - 2^-25, with y's sign,
// then truncated. For y = n + f, n a whole number and 0 <= f < 1 (y >= 0; the
// negative side is its mirror, as rounding to nearest is symmetric), and u
// the spacing of singles at y:
//  - f >= 1/2: y + c is at least n + 1 - 2^-25, which rounds to n + 1: for
//    n >= 1 it lies within a quarter of the spacing there (at least 2^-23),
//    for n = 0 it is the tie between 1 - 2^-24 and 1, which goes to the even
//    1. It is also below n + 3/2, a single whenever f can be 1/2 (u <= 1/2),
//    so it truncates to n + 1.
//  - f < 1/2 and n = 0: y <= 1/2 - 2^-25, so y + c <= 1 - 2^-24, a single
//    below 1: it truncates to 0.
//  - f < 1/2, n >= 1 and u <= 1/2: f is a multiple of u, so f <= 1/2 - u and
//    y + c < n + 1 - u, a single (a multiple of u in y's binade), and is
//    above n: it truncates to n.
//  - u >= 1: f = 0 and n + c rounds to n.
// One blend, one addition and one conversion, where truncating first and
// comparing the fraction left took seven operations. Adding 1/2 itself would
// be wrong at 1/2 - 2^-25 (the tie above goes to 1) and, for odd n, from 2^23 on.

#if defined(__x86_64__)

#include <immintrin.h>

namespace tonerender {

__attribute__((target("avx2"), always_inline)) inline __m256i RoundHalfAway(__m256 y) {
  // The blend takes its second operand where y's sign bit is set.
  const __m256 nearly_half = _mm256_blendv_ps(_mm256_set1_ps(0.49999997f), _mm256_set1_ps(-0.49999997f), y);
  return _mm256_cvttps_epi32(_mm256_add_ps(y, nearly_half));
}

}  // namespace tonerender

#endif  // __x86_64__
