// The multiplying step's two grounds: its factor tables stay within the
// error its check allows for, at every step of every reachable duration; and
// the check leaves undecided every half whose rounding differs from the
// exact step's, on halves built to land next to a single's rounding
// boundary, where the two forms do part.

#include "audio/tone_multiplying_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "audio/tone.h"
#include "score/tables.h"
#include "tone_runs.h"

namespace tonerender::tone_kernels {
namespace {

constexpr double Unit = 0x1p-53;  // the relative error of one rounding to double

// The factors as the kernel makes them, (w * high) * low and (w / high) *
// (1 / low), differ from w * e and w / e by the tables' own error and at
// most three roundings more.
TEST(ToneMultiplyingStepTest, EveryReachableFactorIsWithinItsBound) {
  for (const float duration : ReachableDurations) {
    if (duration == 0.0f) continue;  // no group renders a tone of no length
    const float n = NoteLength(duration);
    const double rate = EnvelopeRate(n);
    long double worst = 0.0L;
    for (std::int64_t k = 0; k <= LastSampleIndex(n); ++k) {
      const auto m = static_cast<std::size_t>(k);
      const double high = SplitFactor(rate, m / FactorBlock * FactorBlock);
      const double low = SplitFactor(rate, m % FactorBlock);
      const long double e = EnvelopeFactor(k, n);
      worst = std::max(worst, std::fabs(static_cast<long double>(high) * low / e - 1.0L));
    }
    EXPECT_LE(worst + 4 * Unit, FactorError) << "duration " << duration;
  }
}

// One half of a step: base + term (the y half) or base - term (the x half),
// the term (w * v) * e or (w * v) / e exactly, and v * factor in the
// multiplying form.
struct Half {
  bool divides;  // the x half
  double w;
  double v;
  double base;
  double e;
};

float ExactHalf(const Half& h) {
  const double term = h.divides ? (h.w * h.v) / h.e : (h.w * h.v) * h.e;
  return static_cast<float>(h.divides ? h.base - term : h.base + term);
}

// A random half whose exact sum lies next to the midpoint between two
// singles: e solved for that sum, then moved by up to 128 of its last
// places, which moves the sum about as far as the check's margin reaches.
Half HalfNextToABoundary(std::mt19937_64& random, bool divides) {
  std::uniform_real_distribution<double> magnitude(1.0, 32000.0);
  std::uniform_real_distribution<double> factor(0.0297, 1.0);
  std::uniform_int_distribution<std::size_t> note(0, NoteTable.size() - 1);
  std::uniform_int_distribution<int> nudge(-128, 128);
  const auto sign = [&random] { return (random() & 1) != 0 ? 1.0 : -1.0; };
  Half h{divides, OscillatorStep(NoteTable[note(random)].value),
         static_cast<float>(sign() * magnitude(random)), static_cast<float>(sign() * magnitude(random)),
         factor(random)};
  const double product = h.w * h.v;  // exact: two singles
  const double sum = h.divides ? h.base - product / h.e : h.base + product * h.e;
  const float nearest = static_cast<float>(sum);
  const float next = std::nextafter(nearest, sum < nearest ? -INFINITY : INFINITY);
  const long double midpoint = (static_cast<long double>(nearest) + next) / 2;
  const long double term = h.divides ? h.base - midpoint : midpoint - h.base;
  h.e = static_cast<double>(h.divides ? product / term : term / product);
  for (int steps = nudge(random); steps != 0; steps += steps > 0 ? -1 : 1) {
    h.e = std::nextafter(h.e, steps > 0 ? INFINITY : -INFINITY);
  }
  return h;
}

// Each half with its factor off by up to the tables' whole error, either
// way: wherever the check decides, it must decide as the exact step. Both
// must be common, halves that round apart and halves the check decides this
// close to a boundary, or the cases tested nothing the check is for.
TEST(ToneMultiplyingStepTest, TheCheckLeavesEveryHalfThatRoundsApartUndecided) {
  std::mt19937_64 random(20240601);
  const double errors[] = {-FactorError, -FactorError / 3, 0.0, FactorError / 3, FactorError};
  for (const bool divides : {false, true}) {
    int apart = 0;
    int decided = 0;
    for (int i = 0; i < 20000; ++i) {
      const Half h = HalfNextToABoundary(random, divides);
      const float exact = ExactHalf(h);
      for (const double error : errors) {
        const double factor = (h.divides ? h.w / h.e : h.w * h.e) * (1.0 + error);
        const double term = h.v * factor;
        const double sum = h.divides ? h.base - term : h.base + term;
        const float fast = static_cast<float>(sum);
        if (fast != exact) ++apart;
        if (!RoundsAsExact(sum, term)) continue;
        ++decided;
        ASSERT_EQ(fast, exact) << (divides ? "x" : "y") << " half: w " << h.w << ", v " << h.v << ", base "
                               << h.base << ", e " << std::hexfloat << h.e << ", factor error " << error;
      }
    }
    SCOPED_TRACE(divides ? "x half" : "y half");
    EXPECT_GT(apart, 100);
    EXPECT_GT(decided, 1000);
  }
}

}  // namespace
}  // namespace tonerender::tone_kernels
