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
// A tone the cache streams comes in stretches of `stretch` samples.
std::vector<TakenRun> Taken(std::string_view score, unsigned threads, std::size_t stop_after = SIZE_MAX,
                            std::size_t stretch = StreamStretchSamples) {
  const TonePlan plan = PlanScore(score);
  ToneCache cache(plan.tones, plan.sequence, threads, stretch);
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

// The runs, laid end to end, are every sounding token's samples in order;
// each tone's first use is a run of its own, first_use true, or runs of its
// own, each first_use true, where it is streamed; nothing else is (short runs
// taken again may come joined).
void ExpectRunsOf(const std::vector<TakenRun>& taken,
                  const std::vector<std::vector<std::int16_t>>& token_samples,
                  const std::vector<bool>& token_first_use) {
  std::vector<std::int16_t> expected;
  std::vector<std::size_t> first_use_at;  // where each first use begins in `expected`
  std::vector<std::size_t> first_use_samples;
  for (std::size_t i = 0; i < token_samples.size(); ++i) {
    if (token_first_use[i]) {
      first_use_at.push_back(expected.size());
      first_use_samples.push_back(token_samples[i].size());
    }
    expected.insert(expected.end(), token_samples[i].begin(), token_samples[i].end());
  }
  std::vector<std::int16_t> got;
  std::vector<std::size_t> got_first_use_at;
  std::size_t next_first = 0;
  std::size_t first_use_end = 0;  // where the samples of the last first use end in `expected`
  for (const TakenRun& run : taken) {
    if (run.first_use && got.size() < first_use_end) {
      // A stretch of a streamed tone: within that tone's samples.
      EXPECT_LE(got.size() + run.samples.size(), first_use_end);
    } else if (run.first_use) {
      got_first_use_at.push_back(got.size());
      // A first use begins one token's samples and holds that token's only.
      ASSERT_LT(next_first, first_use_at.size());
      EXPECT_EQ(got.size(), first_use_at[next_first]);
      first_use_end = got.size() + first_use_samples[next_first];
      EXPECT_LE(got.size() + run.samples.size(), first_use_end);
      ++next_first;
    }
    got.insert(got.end(), run.samples.begin(), run.samples.end());
  }
  EXPECT_EQ(got_first_use_at, first_use_at);
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

TEST_P(PlanRunsTest, EveryTokenInScoreOrderEachToneNewOnce) {
  const PlanRunsCase& c = GetParam();
  std::vector<std::vector<std::int16_t>> token_samples;
  std::vector<bool> token_first_use;
  for (const auto& [hz, duration, first_use] : c.runs) {
    token_samples.push_back(RenderToneSamples(hz, duration));
    token_first_use.push_back(first_use);
  }
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    ExpectRunsOf(Taken(c.score, threads), token_samples, token_first_use);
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
                                   {{440.0f, 0.0f, true}, {10.0f, 0.0f, true}, {440.0f, 0.0f, false}}},
                      // One-sample runs taken again, joined, around a long one
                      // taken again and a new tone.
                      PlanRunsCase{"ShortRepeatsAroundLongOnes",
                                   "T3,L16,A2,4,A2,P,A2,P,L16,A2,4,P,C2,A2",
                                   {{440.0f, 0.0625f, true},
                                    {440.0f, 0.0f, true},
                                    {10.0f, 0.0f, true},
                                    {440.0f, 0.0f, false},
                                    {10.0f, 0.0f, false},
                                    {440.0f, 0.0625f, false},
                                    {10.0f, 0.0f, false},
                                    {261.6256f, 0.0f, true},
                                    {440.0f, 0.0f, false}}}),
    [](const ::testing::TestParamInfo<PlanRunsCase>& info) { return info.param.name; });

TEST(PlanRunsTest, StopsOnceTakeSaysSo) {
  const struct {
    const char* score;
    std::size_t stop_after;
  } cases[] = {
      {"T3,L16,A2,B2,C3,A2", 2}, {"A2", 2},  // within a streamed tone: no further stretch is rendered
  };
  for (const auto& c : cases)
    EXPECT_EQ(Taken(c.score, 1, c.stop_after, 10000).size(), c.stop_after) << c.score;
}

// Holds every run unread, as the program's writer does, until before_wait or
// the end, and only then compares it with the reference: a run that the
// cache rendered over while it was held shows here.
class HeldRuns {
 public:
  explicit HeldRuns(const TonePlan& plan) {
    std::vector<std::vector<std::int16_t>> references;
    for (const ToneKey& tone : plan.tones)
      references.push_back(RenderToneSamples(tone.frequency, tone.duration));
    for (const std::uint16_t index : plan.sequence) {
      expected_.insert(expected_.end(), references[index].begin(), references[index].end());
    }
  }
  void Take(std::span<const std::int16_t> run) {
    held_.push_back({run, taken_});
    taken_ += run.size();
  }
  void WriteOut() {
    for (const auto& [run, at] : held_) {
      EXPECT_TRUE(at + run.size() <= expected_.size() &&
                  std::equal(run.begin(), run.end(), expected_.begin() + static_cast<std::ptrdiff_t>(at)))
          << "the run of samples " << at << " on changed while it was held";
    }
    held_.clear();
  }
  // Every sample was taken.
  bool all_taken() const { return taken_ == expected_.size(); }

 private:
  struct Held {
    std::span<const std::int16_t> run;
    std::size_t at;  // the position of its first sample in the whole render
  };
  std::vector<std::int16_t> expected_;  // the samples of the whole render
  std::vector<Held> held_;
  std::size_t taken_ = 0;
};

// Takes every run of `plan` from `cache`, each held until before_wait or the
// end, and checks that none changed while held and that every sample came.
void ExpectRunsUnchangedWhileHeld(const TonePlan& plan, ToneCache& cache) {
  HeldRuns held(plan);
  TakeRuns(
      plan, cache, [&] { held.WriteOut(); },
      [&](std::span<const std::int16_t> run, bool) {
        held.Take(run);
        return true;
      });
  held.WriteOut();
  EXPECT_TRUE(held.all_taken());
}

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
  // Two and four threads: helpers, or with too little work for one,
  // half-full groups alone. With one helper, the calling thread renders
  // ahead too, while it waits.
  for (const unsigned threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(threads);
    ToneCache cache(plan.tones, plan.sequence, threads);
    ASSERT_EQ(cache.helpers() > 0, threads > 1 && GetParam().helpers);
    // The memory really is shared: less than a cache that keeps every run.
    EXPECT_LT(cache.area_bytes(), ToneCache(plan.tones, threads).area_bytes());
    ExpectRunsUnchangedWhileHeld(plan, cache);
  }
}

INSTANTIATE_TEST_SUITE_P(Scores, SharedMemoryTest, ::testing::ValuesIn(SharedMemoryCases()),
                         [](const ::testing::TestParamInfo<SharedMemoryCase>& info) {
                           return info.param.name;
                         });

// Held runs against the buffer that short runs taken again are joined in:
// more of them than it holds, so that it is written over, and among them
// tones that come new, long runs and, late in the score, new durations.
TEST(PlanRunsTest, JoinedRunsHeldUntilBeforeWaitStayAsTheyWere) {
  std::string many = "4" + Notes(0, 62);
  for (std::size_t i = 0; 62 * i < 2 * JoinedRunSamples; ++i) many += Notes(0, 62);
  for (const std::string& score :
       {many, many + ",T3,L16,A2,4" + Notes(0, 62) + ",L16,A2,A2,T1,L16,4" + Notes(10, 52) + many}) {
    const TonePlan plan = PlanScore(score);
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(threads);
      ToneCache cache(plan.tones, plan.sequence, threads);
      ExpectRunsUnchangedWhileHeld(plan, cache);
    }
  }
}

// The one note of the benchmark, 4 s: a tone that a cache alone streams.
constexpr std::size_t OneNoteSamples = 176401;

// Alone, a tone taken once whose group is that tone alone comes a stretch at
// a time, at the stretch's edges; beside it, a tone taken again and two tones
// of one duration (one group) come whole. Every way, the same samples.
TEST(PlanRunsTest, AStreamedToneComesAsStretchesEachAFirstUse) {
  const struct {
    const char* name;
    const char* score;
    std::size_t stretch;
    std::size_t first_use_runs;
  } cases[] = {
      {"shorter than one stretch", "A2", OneNoteSamples + 1, 1},
      {"exactly one stretch", "A2", OneNoteSamples, 1},
      {"one sample more than a stretch", "A2", OneNoteSamples - 1, 2},
      {"several stretches", "A2", StreamStretchSamples,
       (OneNoteSamples + StreamStretchSamples - 1) / StreamStretchSamples},
      {"taken twice", "A2,A2", StreamStretchSamples, 1},
      {"taken once beside another taken again", "A2,L8,A2,A2", 10000, 18 + 1},
      {"two tones of one duration", "A2,B2", 10000, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TonePlan plan = PlanScore(c.score);
    std::vector<std::vector<std::int16_t>> token_samples;
    std::vector<bool> token_first_use;
    std::size_t seen = 0;
    for (const std::uint16_t index : plan.sequence) {
      token_samples.push_back(RenderToneSamples(plan.tones[index].frequency, plan.tones[index].duration));
      token_first_use.push_back(index == seen);
      if (index == seen) ++seen;
    }
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(threads);
      const std::vector<TakenRun> taken = Taken(c.score, threads, SIZE_MAX, c.stretch);
      EXPECT_EQ(static_cast<std::size_t>(std::count_if(taken.begin(), taken.end(),
                                                       [](const TakenRun& run) { return run.first_use; })),
                c.first_use_runs);
      ExpectRunsOf(taken, token_samples, token_first_use);
      // Held until before_wait, as the writer holds them: no stretch is
      // rendered over before it has gone out.
      ToneCache cache(plan.tones, plan.sequence, threads, c.stretch);
      ExpectRunsUnchangedWhileHeld(plan, cache);
    }
  }
}

}  // namespace
}  // namespace tonerender
