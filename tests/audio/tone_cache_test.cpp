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
  const ToneCache cache(keys, DefaultThreadCount());
  ASSERT_EQ(cache.size(), keys.size());
  for (const ToneRun& run : AllToneRuns()) {
    const std::vector<std::int16_t> expected = RenderToneSamples(run.hz, run.duration);
    const std::span<const std::int16_t> got = cache.Samples({run.hz, run.duration});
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
  for (std::size_t i = 0; i < 40; ++i) keys.push_back({NoteEntries[(i * 7) % NoteEntries.size()].hz, 0.125f});
  keys.push_back({440.0f, 1.0f});
  keys.push_back({440.0f, 1.0f});
  keys.push_back({10.0f, 0.0f});
  const ToneCache single(keys, 1);
  const ToneCache several(keys, 3);
  EXPECT_EQ(single.size(), several.size());
  for (const ToneKey key : keys) {
    const std::span<const std::int16_t> a = single.Samples(key);
    const std::span<const std::int16_t> b = several.Samples(key);
    EXPECT_EQ(std::vector<std::int16_t>(a.begin(), a.end()), RenderToneSamples(key.frequency, key.duration));
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
  }
}

TEST(ToneCacheTest, UnknownKeysAndSilentTokensHaveNoSamples) {
  const std::vector<ToneKey> keys = {{440.0f, 1.0f}, {0.0f, 1.0f}};
  const ToneCache cache(keys, 2);
  EXPECT_TRUE(cache.Samples({0.0f, 1.0f}).empty());
  EXPECT_TRUE(cache.Samples({880.0f, 1.0f}).empty());
  EXPECT_EQ(cache.Samples({440.0f, 1.0f}).size(), 44101u);
}

}  // namespace
}  // namespace tonerender
