// The cached, batched rendering against the reference, on every tone the
// tables can produce.

#include "audio/tone_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "audio/tone.h"
#include "tone_runs.h"

namespace tonerender {
namespace {

std::vector<ToneKey> AllKeys() {
  std::vector<ToneKey> keys;
  for (const ToneRun& run : AllToneRuns()) keys.push_back({run.hz, run.duration});
  return keys;
}

TEST(ToneCacheTest, EveryReachableToneEqualsTheReferenceBitForBit) {
  const std::vector<ToneKey> keys = AllKeys();
  ToneCache cache(keys, DefaultThreadCount());
  const std::vector<ToneRun> runs = AllToneRuns();
  ASSERT_EQ(cache.size(), runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const ToneRun& run = runs[i];
    const std::vector<std::int16_t> expected = RenderToneSamples(run.hz, run.duration);
    const std::span<const std::int16_t> got = cache.Samples(i);
    ASSERT_EQ(got.size(), expected.size()) << run.note << ' ' << run.duration;
    const auto mismatch = std::mismatch(expected.begin(), expected.end(), got.begin());
    EXPECT_EQ(mismatch.first, expected.end())
        << run.note << ' ' << run.duration << ": first difference at sample "
        << (mismatch.first - expected.begin());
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

TEST(ToneCacheTest, SilentTokensHaveNoSamples) {
  const std::vector<ToneKey> keys = {{440.0f, 1.0f}, {0.0f, 1.0f}};
  ToneCache cache(keys, 2);
  EXPECT_TRUE(cache.Samples(1).empty());
  EXPECT_EQ(cache.Samples(0).size(), 44101u);
}

}  // namespace
}  // namespace tonerender
