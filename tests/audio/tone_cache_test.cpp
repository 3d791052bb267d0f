// The cached, batched rendering against the reference, on every tone the
// tables can produce.

#include "audio/tone_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "audio/tone.h"
#include "audio/tone_group.h"
#include "memory/committed_area.h"
#include "score/tables.h"
#include "tone_runs.h"

namespace tonerender {
namespace {

std::vector<ToneKey> AllKeys() {
  std::vector<ToneKey> keys;
  for (const ToneRun& run : AllToneRuns()) keys.push_back({run.hz, run.duration});
  return keys;
}

// All tones in one cache, as a score of every note at every duration, share
// each duration's stored envelope; a tone alone in its cache, as a score of
// one note, is a group that computes its own. On one thread, with the longest
// notes first, every shorter envelope is copied from the longest one; with
// the shortest first, each is computed before the longest exists. Alone and
// taken once, it comes a stretch at a time.
TEST(ToneCacheTest, EveryReachableToneEqualsTheReferenceBitForBit) {
  const std::vector<ToneKey> keys = AllKeys();
  const std::vector<ToneRun> runs = AllToneRuns();
  ASSERT_EQ(keys.size(), runs.size());
  const std::vector<ToneKey> reversed(keys.rbegin(), keys.rend());
  ToneCache cache(keys, DefaultThreadCount());
  ToneCache longest_first(keys, 1);
  ToneCache shortest_first(reversed, 1);
  ASSERT_EQ(cache.size(), runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const ToneRun& run = runs[i];
    const std::vector<std::int16_t> expected = RenderToneSamples(run.hz, run.duration);
    const std::span<const ToneKey> one = std::span(keys).subspan(i, 1);
    ToneCache alone(one, 1);
    // Taken once, as a score of one token has it: streamed, in stretches
    // that are no multiple of the kernels' blocks.
    const std::uint16_t take = 0;
    ToneCache streamed(one, std::span(&take, 1), 1, 5000);
    ASSERT_EQ(streamed.Streams(0), NoteLength(run.duration) > 0.0f) << run.note << ' ' << run.duration;
    std::vector<std::int16_t> stretches;
    for (std::span<const std::int16_t> stretch = streamed.Samples(0);; stretch = streamed.NextStretch()) {
      stretches.insert(stretches.end(), stretch.begin(), stretch.end());
      if (streamed.StreamLeft() == 0) break;
    }
    const std::pair<const char*, std::span<const std::int16_t>> got[] = {
        {"all in one cache", cache.Samples(i)},
        {"one thread, longest first", longest_first.Samples(i)},
        {"one thread, shortest first", shortest_first.Samples(runs.size() - 1 - i)},
        {"alone", alone.Samples(0)},
        {"alone, taken once, streamed", stretches},
    };
    for (const auto& [how, samples] : got) {
      ASSERT_EQ(samples.size(), expected.size()) << how << ": " << run.note << ' ' << run.duration;
      const auto mismatch = std::mismatch(expected.begin(), expected.end(), samples.begin());
      EXPECT_EQ(mismatch.first, expected.end())
          << how << ": " << run.note << ' ' << run.duration << ": first difference at sample "
          << (mismatch.first - expected.begin());
    }
  }
}

TEST(ToneCacheTest, ThreadCountAndRepeatsDoNotChangeTheRuns) {
  // An odd mix: repeated keys, a group that is not full, several durations.
  std::vector<ToneKey> keys;
  for (std::size_t i = 0; i < 40; ++i) keys.push_back({NoteTable[(i * 7) % NoteTable.size()].value, 0.125f});
  keys.push_back({440.0f, 1.0f});
  keys.push_back({440.0f, 1.0f});
  keys.push_back({10.0f, 0.0f});
  ToneCache single(keys, 1);
  ToneCache several(keys, 3);
  EXPECT_EQ(single.size(), several.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::span<const std::int16_t> a = single.Samples(i);
    const std::span<const std::int16_t> b = several.Samples(i);
    EXPECT_EQ(std::vector<std::int16_t>(a.begin(), a.end()),
              RenderToneSamples(keys[i].frequency, keys[i].duration));
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
  }
}

// Tones as a score's plan hands them over: several durations, a silent token
// and a zero-length note among them, and enough work (the long tones) that a
// cache of several threads starts helpers.
std::vector<ToneKey> MixedKeys() {
  std::vector<ToneKey> keys;
  const float durations[] = {0.5f, 0.0625f, 2.0f, 0.25f, 4.0f};
  for (std::size_t i = 0; i < 60; ++i) {
    keys.push_back({NoteTable[(i * 11) % NoteTable.size()].value, durations[i % 5]});
  }
  keys.push_back({0.0f, 1.0f});
  keys.push_back({440.0f, 0.0f});
  return keys;
}

// The writer takes each run while later ones are still being rendered, in
// order of first use; a reader that starts at the end finds nothing rendered
// yet and must not wait for work that no thread has taken.
TEST(ToneCacheTest, RunsReadWhileRenderingEqualTheReference) {
  struct Case {
    unsigned threads;
    bool last_first;
  };
  const Case cases[] = {{1, false}, {1, true}, {2, false}, {2, true}, {4, false}, {4, true}};
  const std::vector<ToneKey> keys = MixedKeys();
  for (const Case& c : cases) {
    ToneCache cache(keys, c.threads);
    if (c.threads == 1) {
      EXPECT_EQ(cache.helpers(), 0u);
    } else {
      EXPECT_GT(cache.helpers(), 0u);
    }
    EXPECT_LT(cache.helpers(), c.threads);
    for (std::size_t step = 0; step < keys.size(); ++step) {
      const std::size_t i = c.last_first ? keys.size() - 1 - step : step;
      const std::span<const std::int16_t> got = cache.Samples(i);
      EXPECT_TRUE(cache.Ready(i));
      EXPECT_EQ(std::vector<std::int16_t>(got.begin(), got.end()),
                RenderToneSamples(keys[i].frequency, keys[i].duration))
          << "threads " << c.threads << (c.last_first ? ", last first" : "") << ", tone " << i;
    }
  }
}

// A writer that fails drops the cache with most tones still unrendered: the
// helpers stop and are joined before the runs are freed (the sanitizer builds
// see any write after that).
TEST(ToneCacheTest, DroppedWhileRenderingStopsTheHelpers) {
  const std::vector<ToneKey> keys = MixedKeys();
  for (const unsigned threads : {2u, 4u}) {
    ToneCache cache(keys, threads);
    const std::span<const std::int16_t> first = cache.Samples(0);
    EXPECT_EQ(std::vector<std::int16_t>(first.begin(), first.end()),
              RenderToneSamples(keys[0].frequency, keys[0].duration));
  }
  const ToneCache untouched(keys, 4);
  EXPECT_EQ(untouched.size(), keys.size());
}

// What the process holds of the system: its threads and its mappings, where
// the system shows them (Linux's /proc); nullopt elsewhere.
struct ProcessHoldings {
  std::size_t threads = 0;
  std::size_t mappings = 0;
};

std::optional<ProcessHoldings> Holdings() {
  std::error_code error;
  ProcessHoldings held;
  for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
       task.increment(error)) {
    ++held.threads;
  }
  std::ifstream maps("/proc/self/maps");
  if (error || !maps) return std::nullopt;
  for (std::string line; std::getline(maps, line);) ++held.mappings;
  return held;
}

// The library renders many times in one process: every cache, whether read
// to the end or dropped at its first tone, leaves no helper running and none
// of its helpers' stacks mapped.
TEST(ToneCacheTest, MadeAndDroppedManyTimesLeavesNoThreadOrStackBehind) {
  const std::vector<ToneKey> keys = MixedKeys();
  { const ToneCache warm(keys, 4); }  // whatever the first use of threads keeps for later ones
  const std::optional<ProcessHoldings> before = Holdings();
  if (!before) GTEST_SKIP() << "no /proc/self here";
  constexpr std::size_t Caches = 20;
  for (std::size_t round = 0; round < Caches; ++round) {
    ToneCache cache(keys, 4);
    ASSERT_GT(cache.helpers(), 0u);
    const std::size_t taken = round % 2 == 0 ? keys.size() : 1;
    for (std::size_t i = 0; i < taken; ++i) cache.Samples(i);
  }
  const std::optional<ProcessHoldings> after = Holdings();
  ASSERT_TRUE(after);
  // Fewer than one more for each cache made, not none: the process may start
  // a thread or map memory of its own meanwhile (an emulator such as
  // qemu-user starts threads as it likes, and the C library maps memory).
  EXPECT_LT(after->threads, before->threads + Caches);
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
  // A sanitizer's runtime maps memory of its own for every thread started.
  EXPECT_LT(after->mappings, before->mappings + Caches);
#endif
}

// The gamut: every note at every duration, longest first, each taken once.
std::vector<ToneKey> GamutKeys() {
  std::vector<ToneKey> keys;
  for (const float duration : ReachableDurations) {
    for (const TableEntry& note : NoteTable) keys.push_back({note.value, duration});
  }
  return keys;
}

// Alone, the runs of tones taken once share the memory of the largest group
// (of the longest tones) where the others keep their own; with helpers, which
// render ahead, the memory of a few groups; with every tone taken twice, every
// run is kept.
TEST(ToneCacheTest, AloneTheRunsOfTonesTakenOnceShareOneGroupsMemory) {
  const std::vector<ToneKey> keys = GamutKeys();
  std::vector<std::uint16_t> once(keys.size());
  std::iota(once.begin(), once.end(), std::uint16_t{0});
  std::vector<std::uint16_t> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());

  const auto samples_of = [](float duration) { return static_cast<std::size_t>(NoteSampleCount(duration)); };
  AreaSize every_run;
  AreaSize one_group;
  for (const float duration : ReachableDurations) {
    if (NoteLength(duration) > 0.0f) {
      every_run.Add<double>(samples_of(duration));  // the envelopes
      one_group.Add<double>(samples_of(duration));
    }
  }
  for (const ToneKey& key : keys) {
    every_run.Add<std::int16_t>(samples_of(key.duration));
    if (!(NoteLength(key.duration) > 0.0f)) one_group.Add<std::int16_t>(samples_of(key.duration));
  }
  const std::size_t longest_run =
      AreaSize::Footprint(samples_of(ReachableDurations[0]) * sizeof(std::int16_t));
  one_group.Add<std::byte>(ToneGroupWidth * longest_run);

  const struct {
    const char* name;
    unsigned threads;
    const std::vector<std::uint16_t>& takes;
    std::size_t bytes;
  } cases[] = {
      {"alone, each once", 1, once, one_group.bytes()},
      {"alone, each twice", 1, twice, every_run.bytes()},
      {"with helpers, each twice", 4, twice, every_run.bytes()},
  };
  for (const auto& c : cases) {
    const ToneCache cache(keys, c.takes, c.threads);
    EXPECT_EQ(cache.helpers() > 0, c.threads > 1) << c.name;
    EXPECT_EQ(cache.area_bytes(), c.bytes) << c.name;
  }
  const ToneCache ahead(keys, once, 4);
  EXPECT_GT(ahead.helpers(), 0u);
  EXPECT_GT(ahead.area_bytes(), one_group.bytes());
  EXPECT_LE(4 * ahead.area_bytes(), 3 * every_run.bytes());
}

// Shared memory holds the planned tone only while Samples follows the takes:
// a tone asked for early renders its group over the runs still to be taken.
TEST(ToneCacheDeathTest, AloneSamplesOutOfTheTakesOrderIsCaught) {
  const std::vector<ToneKey> keys = GamutKeys();
  std::vector<std::uint16_t> takes(keys.size());
  std::iota(takes.begin(), takes.end(), std::uint16_t{0});
  EXPECT_DEBUG_DEATH(
      {
        ToneCache cache(keys, takes, 1);
        cache.Samples(ToneGroupWidth);  // the second group first
      },
      "recycled_");
}

// Alone, a tone taken once whose group is that tone alone comes a stretch at
// a time through one buffer: at the stretch's edges (a tone shorter than one
// stretch, exactly one, one sample more, several), each stretch rendered
// over the one before is the reference's next samples, and the area holds
// the buffer in place of the run.
TEST(ToneCacheTest, AStreamedToneComesInStretchesThatAreTheReference) {
  const ToneKey tone = {440.0f, 1.0f};
  const std::vector<ToneKey> keys = {tone};
  const std::vector<std::uint16_t> takes = {0};
  const std::vector<std::int16_t> expected = RenderToneSamples(tone.frequency, tone.duration);
  const std::size_t samples = expected.size();
  const struct {
    const char* name;
    std::size_t stretch;
    std::size_t stretches;
  } cases[] = {
      {"shorter than one stretch", samples + 1, 1},
      {"exactly one stretch", samples, 1},
      {"one sample more than a stretch", samples - 1, 2},
      {"several stretches and a rest", samples / 4, 5},
      {"stretches of one page", 2048, (samples + 2047) / 2048},
  };
  const ToneCache whole(keys, takes, 1, 0);
  EXPECT_FALSE(whole.Streams(0));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToneCache cache(keys, takes, 1, c.stretch);
    ASSERT_TRUE(cache.Streams(0));
    AreaSize buffer;
    buffer.Add<std::int16_t>(std::min(c.stretch, samples));
    EXPECT_EQ(cache.area_bytes(), buffer.bytes());
    EXPECT_LE(cache.area_bytes(), whole.area_bytes());
    std::vector<std::int16_t> got;
    std::size_t stretches = 0;
    for (std::span<const std::int16_t> stretch = cache.Samples(0);; stretch = cache.NextStretch()) {
      ++stretches;
      EXPECT_LE(stretch.size(), c.stretch);
      EXPECT_EQ(cache.Ready(0), cache.StreamLeft() == 0);
      got.insert(got.end(), stretch.begin(), stretch.end());
      if (cache.StreamLeft() == 0) break;
    }
    EXPECT_EQ(stretches, c.stretches);
    EXPECT_TRUE(got == expected);
  }
}

// Only where it is exact and cheap: alone, a tone taken once, its group that
// tone alone. A tone taken again, tones that share a group, a cache without
// takes and one with helpers keep their runs.
TEST(ToneCacheTest, OnlyALoneToneTakenOnceWithNoHelperIsStreamed) {
  std::vector<ToneKey> many;  // enough work for helpers, and one tone of a duration of its own
  for (const TableEntry& note : NoteTable) many.push_back({note.value, ReachableDurations[0]});
  many.push_back({440.0f, ReachableDurations[1]});
  std::vector<std::uint16_t> many_once(many.size());
  std::iota(many_once.begin(), many_once.end(), std::uint16_t{0});
  const std::size_t lone = many.size() - 1;

  const struct {
    const char* name;
    std::vector<ToneKey> keys;
    std::vector<std::uint16_t> takes;
    unsigned threads;
    std::vector<bool> streams;  // per tone, or only the last one's where empty
    bool helpers;
  } cases[] = {
      {"taken once", {{440.0f, 4.0f}}, {0}, 1, {true}, false},
      {"taken once beside the same tone taken again",
       {{440.0f, 4.0f}, {440.0f, 2.0f}},
       {0, 1, 1},
       1,
       {true, false},
       false},
      {"taken twice", {{440.0f, 4.0f}}, {0, 0}, 1, {false}, false},
      {"two tones of one duration", {{440.0f, 4.0f}, {220.0f, 4.0f}}, {0, 1}, 1, {false, false}, false},
      {"no takes", {{440.0f, 4.0f}}, {}, 1, {false}, false},
      {"too little work for a helper", {{440.0f, 4.0f}}, {0}, 4, {true}, false},
      {"alone among long tones", many, many_once, 1, {}, false},
      {"with helpers", many, many_once, 4, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToneCache cache(c.keys, c.takes, c.threads);
    EXPECT_EQ(cache.helpers() > 0, c.helpers);
    if (c.streams.empty()) {
      EXPECT_EQ(cache.Streams(lone), !c.helpers);
      for (std::size_t i = 0; i < lone; ++i) EXPECT_FALSE(cache.Streams(i)) << i;
      continue;
    }
    for (std::size_t i = 0; i < c.keys.size(); ++i) EXPECT_EQ(cache.Streams(i), c.streams[i]) << i;
    // Every tone still equals the reference, whichever way it comes.
    for (const std::uint16_t index : c.takes) {
      std::vector<std::int16_t> got;
      const std::span<const std::int16_t> first = cache.Samples(index);
      got.assign(first.begin(), first.end());
      while (cache.StreamLeft() > 0) {
        const std::span<const std::int16_t> next = cache.NextStretch();
        got.insert(got.end(), next.begin(), next.end());
      }
      EXPECT_EQ(got, RenderToneSamples(c.keys[index].frequency, c.keys[index].duration)) << index;
    }
  }
}

TEST(ToneCacheTest, SilentTokensHaveNoSamples) {
  const std::vector<ToneKey> keys = {{440.0f, 1.0f}, {0.0f, 1.0f}};
  ToneCache cache(keys, 2);
  EXPECT_TRUE(cache.Samples(1).empty());
  EXPECT_EQ(cache.Samples(0).size(), 44101u);
}

}  // namespace
}  // namespace tonerender
