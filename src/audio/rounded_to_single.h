#pragma once
// Four doubles rounded to the nearest single, ties to even, and kept as
// doubles, with integer operations on their bits (x86-64 with AVX2): the
// tone group's chains round this way where a conversion to single and back
// costs them more.
//
// For every t whose magnitude lies in single's normal range (2^-126 up to the
// largest single) the result is exactly double(float(t)), and zero of either
// sign stays as it is. Such a t's 52 fraction bits are single's 23 and 29 more
// below them. Adding 2^28 - 1 plus the lowest kept bit (bit 29) carries into
// bit 29 exactly when the 29 dropped bits are above one half of single's last
// place, or at one half with bit 29 odd: round to nearest, ties to even, on
// the magnitude, which is the same on either sign. Clearing the dropped bits
// then leaves the rounded value; a carry through a fraction of all ones steps
// the exponent up, giving the next power of two, which is right, and never
// reaches the sign (the exponent stays below 0x47F). Outside that range the
// result differs: singles below 2^-126 keep fewer bits, and above the
// largest single there is no infinity here. The chains never go there (|y| <
// 2^31, and none comes near 2^-126).

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

namespace tonerender {

// Five integer operations with a latency of four, where a conversion to
// single and back is four operations (two each way on Zen 3) in a longer
// chain.
__attribute__((target("avx2"), always_inline)) inline __m256d RoundedToSingle(__m256d t) {
  const __m256i bits = _mm256_castpd_si256(t);
  const __m256i lowest_kept = _mm256_and_si256(_mm256_srli_epi64(bits, 29), _mm256_set1_epi64x(1));
  const __m256i sum =
      _mm256_add_epi64(_mm256_add_epi64(bits, _mm256_set1_epi64x((std::int64_t{1} << 28) - 1)), lowest_kept);
  return _mm256_castsi256_pd(_mm256_and_si256(sum, _mm256_set1_epi64x(~((std::int64_t{1} << 29) - 1))));
}

}  // namespace tonerender

#endif  // __x86_64__
