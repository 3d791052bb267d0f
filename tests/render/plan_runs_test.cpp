#include "render/plan_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "audio/tone.h"
#include "audio/tone_cache.h"
#include "render/tone_plan.h"
#include "score/tables.h"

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

// Holds every run unread, as the program's writer does, until before_wait or
// the end, and only then compares it with the reference: a run that the
// cache rendered over while it was held shows here.
class HeldRuns {
 public:
  explicit HeldRuns(const TonePlan& plan) : plan_(plan) {
    for (const ToneKey& tone : plan.tones)
      references_.push_back(RenderToneSamples(tone.frequency, tone.duration));
  }
  void Take(std::span<const std::int16_t> run) { held_.push_back({run, taken_++}); }
  void WriteOut() {
    for (const auto& [run, token] : held_) {
      const std::vector<std::int16_t>& expected = references_[plan_.sequence[token]];
      EXPECT_TRUE(std::equal(run.begin(), run.end(), expected.begin(), expected.end()))
          << "sounding token " << token << " changed while it was held";
    }
    held_.clear();
  }
  std::size_t taken() const { return taken_; }

 private:
  struct Held {
    std::span<const std::int16_t> run;
    std::size_t token;  // its position in plan.sequence
  };
  const TonePlan& plan_;
  std::vector<std::vector<std::int16_t>> references_;  // by tone
  std::vector<Held> held_;
  std::size_t taken_ = 0;
};

// `count` notes of the table from `first` on, each after a comma.
std::string Notes(std::size_t first, std::size_t count) {
  std::string notes;
  for (std::size_t i = first; i < first + count; ++i) {
    notes += ',';
    notes.append(NoteTable[i].key.begin(), NoteTable[i].key.end());
  }
  return notes;
}

struct SharedMemoryCase {
  const char* name;
  std::string score;
  bool helpers;  // enough work that a cache of four threads starts helpers
};

void PrintTo(const SharedMemoryCase& c, std::ostream* os) { *os << c.name; }

// Scores of tones taken once, in more groups than one (ToneGroupWidth tones
// each), whose runs a cache puts into shared memory: alone, and with helpers
// that render ahead of the takes.
std::vector<SharedMemoryCase> SharedMemoryCases() {
  std::string alternating = "T3";
  for (std::size_t i = 0; i < 40; ++i) alternating += ",L16" + Notes(i, 1) + ",L8" + Notes(i, 1);
  // Every note at six durations, as the gamut has them: more rounds than
  // four threads' helpers render ahead.
  std::string long_blocks;
  for (const char* length : {"T1", "T2", "T3", "L2", "L4", "L8"})
    long_blocks += std::string(length) + Notes(0, 60) + ",";
  long_blocks.pop_back();
  std::string long_alternating = "T2";
  for (std::size_t i = 0; i < 60; ++i) {
    for (const char* length : {",L1", ",L2", ",L4", ",L8"}) long_alternating += length + Notes(i, 1);
  }
  return {
      // Each group's tones all taken before the next group is rendered.
      {"EachGroupTakenWhole", "T3,L16" + Notes(0, 40) + ",L8" + Notes(0, 40), false},
      // A group's tones taken over the rounds of later groups.
      {"GroupsTakenTogether", alternating, false},
      // Tones taken again, kept, among those taken once.
      {"RepeatsAmongThem", "T3,L16" + Notes(0, 40) + ",L8" + Notes(0, 40) + ",L16" + Notes(30, 5) + ",A2,A2",
       false},
      // Long tones, whose groups helpers render rounds ahead of the takes.
      {"LongGroupsWithHelpers", long_blocks, true},
      {"LongGroupsTakenTogetherWithHelpers", long_alternating, true},
  };
}

class SharedMemoryTest : public ::testing::TestWithParam<SharedMemoryCase> {};

TEST_P(SharedMemoryTest, RunsHeldUntilBeforeWaitAreStillTheirTones) {
  const TonePlan plan = PlanScore(GetParam().score);
  // Four threads: helpers, or with too little work for one, half-full
  // groups alone.
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    ToneCache cache(plan.tones, plan.sequence, threads);
    ASSERT_EQ(cache.helpers() > 0, threads > 1 && GetParam().helpers);
    // The memory really is shared: less than a cache that keeps every run.
    EXPECT_LT(cache.area_bytes(), ToneCache(plan.tones, threads).area_bytes());
    HeldRuns held(plan);
    TakeRuns(
        plan, cache, [&] { held.WriteOut(); },
        [&](std::span<const std::int16_t> run, bool) {
          held.Take(run);
          return true;
        });
    held.WriteOut();
    EXPECT_EQ(held.taken(), plan.sequence.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Scores, SharedMemoryTest, ::testing::ValuesIn(SharedMemoryCases()),
                         [](const ::testing::TestParamInfo<SharedMemoryCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace tonerender
