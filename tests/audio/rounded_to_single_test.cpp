// RoundedToSingle against the processor's own conversion to single and back,
// on the cases where rounding by bits can go wrong: ties either way, carries
// through the fraction into the exponent, both signs, the ends of single's
// normal range; then on many doubles of every exponent the chains can reach.

#include "audio/rounded_to_single.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>

#include "audio/tone_group.h"

#if defined(__x86_64__)

namespace tonerender {
namespace {

__attribute__((target("avx2"))) std::array<double, 4> RoundFour(const std::array<double, 4>& t) {
  std::array<double, 4> out{};
  _mm256_storeu_pd(out.data(), RoundedToSingle(_mm256_loadu_pd(t.data())));
  return out;
}

double Bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// One double through RoundedToSingle, each lane in turn, the others zero.
void ExpectAsConversion(double t) {
  const auto want = std::bit_cast<std::uint64_t>(static_cast<double>(static_cast<float>(t)));
  for (std::size_t lane = 0; lane < 4; ++lane) {
    std::array<double, 4> in{};
    in[lane] = t;
    const std::array<double, 4> out = RoundFour(in);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(out[lane]), want)
        << std::hexfloat << t << " in lane " << lane << ": " << out[lane];
  }
}

TEST(RoundedToSingleTest, EqualsTheConversionOnEveryEdgeOfTheRounding) {
  if (!ToneKernelRuns(ToneKernel::Avx2)) GTEST_SKIP() << "this processor has no AVX2";
  constexpr std::uint64_t One = 0x3FF0000000000000;                // 1.0
  constexpr std::uint64_t Half = std::uint64_t{1} << 28;           // half of single's last place, in double's
  constexpr std::uint64_t Kept = std::uint64_t{1} << 29;           // single's last place
  constexpr std::uint64_t AllOnes = (std::uint64_t{1} << 52) - 1;  // a fraction of all ones
  const double cases[] = {
      1.0,
      Bits(One + Half - 1),                     // just below one half: down
      Bits(One + Half),                         // a tie, last kept bit even: down
      Bits(One + Half + 1),                     // just above one half: up
      Bits(One + Kept + Half),                  // a tie, last kept bit odd: up
      Bits(One + Kept + Half - 1),              // just below that tie: down
      Bits(One | AllOnes),                      // all ones: up through the exponent to 2
      Bits(One | (AllOnes - Half)),             // all ones kept, a tie, odd: up to 2
      Bits(One | (AllOnes - Half - Kept + 1)),  // below the largest single under 2 rounding up: stays below 2
      -Bits(One + Half),                        // the same on the negative side
      -Bits(One + Kept + Half),
      -Bits(One | AllOnes),
      0.0,
      -0.0,
      1.0e4 + 1.0 / 3.0,                                       // an amplitude the chains reach
      -2147483520.0 - 0.25,                                    // the largest magnitudes y may take
      static_cast<double>(std::numeric_limits<float>::min()),  // single's smallest normal
      static_cast<double>(std::numeric_limits<float>::min()) * (1.0 + 0x1p-25),
      static_cast<double>(std::numeric_limits<float>::max()),
      static_cast<double>(std::numeric_limits<float>::max()) * (1.0 + 0x1p-26),  // rounds down to it
  };
  for (const double t : cases) ExpectAsConversion(t);
}

TEST(RoundedToSingleTest, EqualsTheConversionOnManyDoubles) {
  if (!ToneKernelRuns(ToneKernel::Avx2)) GTEST_SKIP() << "this processor has no AVX2";
  std::mt19937_64 random(20);
  std::uniform_int_distribution<std::uint64_t> fraction(0, (std::uint64_t{1} << 52) - 1);
  // Exponents from 2^-60 to 2^40, both signs; half of the fractions have
  // their 29 low bits at or next to one half, where ties and near ties are.
  std::uniform_int_distribution<std::uint64_t> exponent(1023 - 60, 1023 + 40);
  for (int i = 0; i < 1 << 16; ++i) {
    std::uint64_t bits = (exponent(random) << 52) | fraction(random);
    if (i % 2 == 1) bits = (bits & ~((std::uint64_t{1} << 29) - 1)) + (std::uint64_t{1} << 28) + (i % 3) - 1;
    if (i % 4 >= 2) bits |= std::uint64_t{1} << 63;
    std::array<double, 4> in{};
    for (std::size_t lane = 0; lane < 4; ++lane) in[lane] = Bits(bits + lane);
    const std::array<double, 4> out = RoundFour(in);
    for (std::size_t lane = 0; lane < 4; ++lane) {
      const auto want = std::bit_cast<std::uint64_t>(static_cast<double>(static_cast<float>(in[lane])));
      ASSERT_EQ(std::bit_cast<std::uint64_t>(out[lane]), want) << std::hexfloat << in[lane];
    }
  }
}

}  // namespace
}  // namespace tonerender

#endif  // __x86_64__
