// The scalar rounding against |v| + 1/2 truncated in long double at the
// halves and next to them, and at the edges of its range (not against the C
// library's llround, which MinGW-w64 gets wrong below 1/2); and the AVX2
// rounding of the samples against a rounding of halves away from
// zero in double, where adding 1/2 to a single is exact (MinGW-w64's lroundf,
// the obvious reference, rounds 1/2 - 2^-25 up to 1). The rendered tones can only show a wrong
// rounding where a y of theirs falls on one of the few singles it gets wrong:
// adding 1/2 in place of the largest single below it renders every reachable
// tone the same and is still wrong at 1/2 - 2^-25. So every single close to a
// whole number or a half is tried here, where an addition can round the
// wrong way.

#include "audio/round_half_away.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "audio/tone_group.h"

#if defined(__x86_64__)

namespace tonerender {
namespace {

__attribute__((target("avx2"))) std::array<std::int32_t, 8> RoundEight(const float* y) {
  std::array<std::int32_t, 8> rounded{};
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(rounded.data()), RoundHalfAway(_mm256_loadu_ps(y)));
  return rounded;
}

// y rounded half away from zero: |y| + 1/2 is exact in double for every
// single from 2^-29 to 2^31 (smaller ones round to 1/2, which still
// truncates to 0), and the truncation then takes the floor.
std::int32_t RoundedInDouble(float y) {
  const double away = static_cast<double>(std::fabs(y)) + 0.5;
  const auto magnitude = static_cast<std::int32_t>(away);
  return y < 0.0f ? -magnitude : magnitude;
}

// The singles from `steps` below `center` to `steps` above it, into `out`.
void AddSinglesAround(float center, int steps, std::vector<float>& out) {
  float y = center;
  for (int i = 0; i < steps; ++i) y = std::nextafter(y, -INFINITY);
  for (int i = 0; i <= 2 * steps; ++i, y = std::nextafter(y, INFINITY)) out.push_back(y);
}

TEST(RoundHalfAwayTest, EqualsRoundingInDoubleOnEverySingleNearAWholeNumberOrAHalf) {
  if (!ToneKernelRuns(ToneKernel::Avx2)) GTEST_SKIP() << "this processor has no AVX2";
  constexpr int Steps = 8;  // the faults of near-halves are one or two singles from the half
  std::vector<float> ys = {0.0f, -0.0f, 1e-30f, -1e-30f, 0.25f, -0.25f};
  // Every whole number and half a sample can be near, and on both sides of
  // each power of two up to 2^30, where the spacing of singles grows.
  for (int n = -32768; n <= 32768; ++n) {
    AddSinglesAround(static_cast<float>(n), Steps, ys);
    AddSinglesAround(static_cast<float>(n) + 0.5f, Steps, ys);
  }
  for (int power = 16; power <= 30; ++power) {
    const float p = std::ldexp(1.0f, power);
    for (const float sign : {1.0f, -1.0f}) {
      for (const float offset : {-3.0f, -1.5f, -1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 1.5f, 3.0f}) {
        AddSinglesAround(sign * (p + offset), Steps, ys);
      }
    }
  }
  while (ys.size() % 8 != 0) ys.push_back(0.0f);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < ys.size(); i += 8) {
    const std::array<std::int32_t, 8> rounded = RoundEight(&ys[i]);
    for (std::size_t l = 0; l < 8; ++l) {
      const std::int32_t want = RoundedInDouble(ys[i + l]);
      if (rounded[l] != want && ++wrong <= 5) {
        ADD_FAILURE() << "y = " << ys[i + l] << " (" << std::hexfloat << ys[i + l] << std::defaultfloat
                      << ") rounds to " << rounded[l] << ", not " << want;
      }
    }
  }
  EXPECT_EQ(wrong, 0u) << "of " << ys.size() << " singles";
}

}  // namespace
}  // namespace tonerender

#endif  // __x86_64__

namespace tonerender {
namespace {

// v rounded half away from zero another way: |v| + 1/2 is exact in long
// double (64 or 113 bits) for every |v| below 2^63 whose last place is at
// least 2^-12, and any smaller |v| gives a sum below 1; truncated, the floor.
std::int64_t HalfAwayInLongDouble(double v) {
  const auto magnitude = static_cast<std::int64_t>(std::fabs(static_cast<long double>(v)) + 0.5L);
  return v < 0.0 ? -magnitude : magnitude;
}

// Each v and the values next to it, both ways, as a single and as a double;
// the smallest int64 where no whole number of 64 bits is near (as x86-64's
// llround gives).
TEST(RoundHalfAwayToIntegerTest, RoundsHalvesAwayFromZeroAndBesideThemToNearest) {
  constexpr double Inf = INFINITY;
  const double centers[] = {0.0,  0.5,          1.0,          1.5,    2.5,    1000.5,  -0.5,  -1.5, -2.5,
                            -7.5, 0x1p23 + 0.5, 0x1p52 + 1.0, 0x1p52, 0x1p62, -0x1p62, 960.0, 0.48, 3.0005};
  for (const double center : centers) {
    for (const double sign : {1.0, -1.0}) {
      const double v = sign * center;
      for (const double d : {std::nextafter(v, -Inf), v, std::nextafter(v, Inf)}) {
        EXPECT_EQ(RoundHalfAwayToInteger(d), HalfAwayInLongDouble(d)) << std::hexfloat << d;
      }
      const auto f = static_cast<float>(v);
      for (const float s : {std::nextafter(f, -INFINITY), f, std::nextafter(f, INFINITY)}) {
        EXPECT_EQ(RoundHalfAwayToInteger(s), HalfAwayInLongDouble(s)) << std::hexfloat << s;
      }
    }
  }
  const std::pair<double, std::int64_t> known[] = {{0.5, 1},
                                                   {-0.5, -1},
                                                   {1.5, 2},
                                                   {2.5, 3},
                                                   {-2.5, -3},
                                                   {0.49999999999999994, 0},
                                                   {-0.49999999999999994, 0}};
  for (const auto& [v, rounded] : known) EXPECT_EQ(RoundHalfAwayToInteger(v), rounded) << v;
  constexpr std::int64_t Undefined = std::numeric_limits<std::int64_t>::min();
  for (const double v : {0x1p63, -0x1p63 * 1.5, Inf, -Inf, static_cast<double>(NAN)}) {
    EXPECT_EQ(RoundHalfAwayToInteger(v), Undefined) << v;
    EXPECT_EQ(RoundHalfAwayToInteger(static_cast<float>(v)), Undefined) << v;
  }
  EXPECT_EQ(RoundHalfAwayToInteger(std::nextafter(0x1p63, 0.0)), std::int64_t{0x7FFFFFFFFFFFFC00});
  EXPECT_EQ(RoundHalfAwayToInteger(-0x1p63 + 1024.0), -std::int64_t{0x7FFFFFFFFFFFFC00});
}

}  // namespace
}  // namespace tonerender
