// The envelope's exponential: its table, every argument the program can pass
// it (the envelope's factors and the multiplying step's split factors at
// every reachable duration) against the C library's exp, and the edges of
// its domain.

#include "audio/envelope_exp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "audio/tone.h"
#include "audio/tone_multiplying_step.h"
#include "tone_runs.h"

// Elsewhere EnvelopeExp is the C library's exp itself.
#if defined(__x86_64__)

namespace tonerender {
namespace {

// How many doubles lie between a and b, both finite and of one sign.
std::uint64_t PlacesApart(double a, double b) {
  const auto x = std::bit_cast<std::int64_t>(a);
  const auto y = std::bit_cast<std::int64_t>(b);
  return static_cast<std::uint64_t>(x > y ? x - y : y - x);
}

// binary128, in GCC's software arithmetic: 113 bits.
__extension__ using Quad = __float128;

// High + Low to the 128th power, in binary128 (seven squarings, 2^-110 of
// error at most), is 2^i within 128 times the pair's own error.
TEST(EnvelopeExpTest, TableHoldsTheStepsOfTwo) {
  using envelope_exp::High;
  using envelope_exp::Low;
  using envelope_exp::Steps;
  for (std::size_t i = 0; i < Steps; ++i) {
    Quad power = static_cast<Quad>(High[i]) + static_cast<Quad>(Low[i]);
    for (std::size_t s = 1; s < Steps; s *= 2) power *= power;
    const Quad two_to_i = static_cast<Quad>(std::ldexp(1.0, static_cast<int>(i)));
    const Quad error = power / two_to_i - 1;
    EXPECT_LT(static_cast<double>(error < 0 ? -error : error), 128 * 0x1p-80) << "step " << i;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(High[i]) & ((std::uint64_t{1} << 26) - 1), 0u)
        << "step " << i << ": High has more than 27 bits";
  }
}

// Every factor the program computes: e_k at every reachable duration and k,
// and the split factors exp(m * c) of the high (m = Block * j) and low
// (m < Block) tables. Within 1 place of the C library's exp everywhere; how
// many differ at all is no property of the program (it is the library's).
TEST(EnvelopeExpTest, EveryReachableArgumentIsWithinOnePlaceOfTheLibrary) {
  for (const float duration : ReachableDurations) {
    const float n = NoteLength(duration);
    if (n == 0.0f) {
      EXPECT_TRUE(std::isnan(EnvelopeFactor(0, n)));
      continue;
    }
    std::uint64_t envelope_worst = 0;
    for (std::int64_t k = 0; k <= LastSampleIndex(n); ++k) {
      const double a = EnvelopeExponent(k, n);
      envelope_worst = std::max(envelope_worst, PlacesApart(EnvelopeExp(a), std::exp(a)));
    }
    EXPECT_LE(envelope_worst, 1u) << "envelope of duration " << duration;
    const double rate = tone_kernels::EnvelopeRate(n);
    std::uint64_t split_worst = 0;
    const auto last = static_cast<std::size_t>(LastSampleIndex(n));
    for (std::size_t m = 0; m <= last; ++m) {
      if (m >= tone_kernels::FactorBlock && m % tone_kernels::FactorBlock != 0) continue;
      const double a = tone_kernels::SplitExponent(rate, m);
      split_worst = std::max(split_worst, PlacesApart(EnvelopeExp(a), std::exp(a)));
    }
    EXPECT_LE(split_worst, 1u) << "split factors of duration " << duration;
  }
}

// Over the whole domain, where the reduction takes every step of the table
// and every power of two.
TEST(EnvelopeExpTest, AcrossTheDomainWithinOnePlaceOfTheLibrary) {
  std::mt19937_64 random(33);
  std::uniform_real_distribution<double> anywhere(EnvelopeExpLowest, EnvelopeExpHighest);
  std::uniform_real_distribution<double> near_zero(-0.01, 0.01);
  std::uint64_t worst = 0;
  for (int draw = 0; draw < 200000; ++draw) {
    const double x = draw % 2 == 0 ? anywhere(random) : near_zero(random);
    worst = std::max(worst, PlacesApart(EnvelopeExp(x), std::exp(x)));
  }
  EXPECT_LE(worst, 1u);
}

// Outside the domain, 0 below and +inf above (the C library's exp is
// neither there); inside, its ends and a few plain values.
TEST(EnvelopeExpTest, EdgesOfTheDomain) {
  constexpr double Inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    double expected;
  };
  const Case exact[] = {
      {0.0, 1.0},     {-0.0, 1.0},     {-Inf, 0.0},
      {-709.0, 0.0},  {-1e300, 0.0},   {Inf, Inf},
      {709.5, Inf},   {1e300, Inf},    {std::nextafter(EnvelopeExpHighest, Inf), Inf},
      {0x1p-60, 1.0}, {-0x1p-60, 1.0}, {std::nextafter(EnvelopeExpLowest, -Inf), 0.0},
  };
  for (const Case& c : exact) EXPECT_EQ(EnvelopeExp(c.x), c.expected) << "x = " << c.x;
  for (const double x :
       {EnvelopeExpLowest, EnvelopeExpHighest, -1.0, 1.0, -3.6, std::log(2.0), -std::log(2.0)}) {
    EXPECT_LE(PlacesApart(EnvelopeExp(x), std::exp(x)), 1u) << "x = " << x;
  }
  EXPECT_TRUE(std::isnan(EnvelopeExp(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_TRUE(std::isnan(EnvelopeExp(-std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace tonerender

#endif  // __x86_64__
