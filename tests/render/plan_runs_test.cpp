#include "render/plan_runs.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "audio/tone.h"
#include "audio/tone_cache.h"
#include "render/tone_plan.h"

namespace tonerender {
namespace {

struct TakenRun {
  std::vector<std::int16_t> samples;
  bool first_use;
};

// The runs TakeRuns hands over for `score`, all of them or up to the
// `stop_after`-th, on one thread or several.
std::vector<TakenRun> Taken(std::string_view score, unsigned threads, std::size_t stop_after = SIZE_MAX) {
  const TonePlan plan = PlanScore(score);
  ToneCache cache(plan.tones, plan.sequence, threads);
  std::vector<TakenRun> taken;
  TakeRuns(
      plan, cache, [] {},
      [&](std::span<const std::int16_t> run, bool first_use) {
        taken.push_back({{run.begin(), run.end()}, first_use});
        return taken.size() < stop_after;
      });
  return taken;
}

struct PlanRunsCase {
  const char* name;
  const char* score;
  // Per sounding token: the tone's frequency and duration, and whether it is
  // the tone's first use.
  std::vector<std::tuple<float, float, bool>> runs;
};

void PrintTo(const PlanRunsCase& c, std::ostream* os) { *os << c.name; }

class PlanRunsTest : public ::testing::TestWithParam<PlanRunsCase> {};

TEST_P(PlanRunsTest, EveryTokenInScoreOrderEachToneNewOnce) {
  const PlanRunsCase& c = GetParam();
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    const std::vector<TakenRun> taken = Taken(c.score, threads);
    ASSERT_EQ(taken.size(), c.runs.size());
    for (std::size_t i = 0; i < taken.size(); ++i) {
      const auto [hz, duration, first_use] = c.runs[i];
      EXPECT_EQ(taken[i].samples, RenderToneSamples(hz, duration)) << "run " << i;
      EXPECT_EQ(taken[i].first_use, first_use) << "run " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scores, PlanRunsTest,
    ::testing::Values(PlanRunsCase{"NothingSounds", "T2,L4,X,,T", {}},
                      PlanRunsCase{"RepeatsAndReturns",
                                   "T3,L8,C2,C2,E2,C2,L4,C2",
                                   {{261.6256f, 0.125f, true},
                                    {261.6256f, 0.125f, false},
                                    {329.6276f, 0.125f, true},
                                    {261.6256f, 0.125f, false},
                                    {261.6256f, 0.25f, true}}},
                      PlanRunsCase{"ZeroLengthNotes",
                                   "4,A2,P,A2",
                                   {{440.0f, 0.0f, true}, {10.0f, 0.0f, true}, {440.0f, 0.0f, false}}}),
    [](const ::testing::TestParamInfo<PlanRunsCase>& info) { return info.param.name; });

TEST(PlanRunsTest, StopsOnceTakeSaysSo) { EXPECT_EQ(Taken("T3,L16,A2,B2,C3,A2", 1, 2).size(), 2u); }

}  // namespace
}  // namespace tonerender
