// The reference tone against the figures worked out by hand for it.

#include "audio/tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "score/tables.h"

namespace tonerender {
namespace {

float Hz(std::u16string_view note) { return LookupOrZero(NoteTable, note); }

struct Extremes {
  std::int16_t largest;
  std::size_t largest_at;
  std::int16_t smallest;
  std::size_t smallest_at;
};

Extremes ExtremesOf(const std::vector<std::int16_t>& samples) {
  const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
  return {*high, static_cast<std::size_t>(high - samples.begin()), *low,
          static_cast<std::size_t>(low - samples.begin())};
}

TEST(ToneTest, SampleCountIsNoteLengthRoundedTiesToEvenPlusOne) {
  const struct {
    float duration;
    std::size_t samples;
  } cases[] = {{4.0f, 176401}, {2.0f, 88201},  {1.0f, 44101},   {0.5f, 22051},
               {0.25f, 11026}, {0.125f, 5513}, {0.0625f, 2757}, {0.0f, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(RenderToneSamples(Hz(u"C4"), c.duration).size(), c.samples) << c.duration;
  }
}

TEST(ToneTest, StepAndLengthsInSinglePrecision) {
  EXPECT_EQ(OscillatorStep(440.0f), 0.06268952041864395f);
  EXPECT_EQ(NoteLength(0.125f), 5512.5f);
  EXPECT_EQ(LastSampleIndex(5512.5f), 5512);
  EXPECT_EQ(LastSampleIndex(2756.25f), 2756);
  EXPECT_EQ(EnvelopeFactor(0, 44100.0f), 1.0);
  EXPECT_NEAR(EnvelopeFactor(44100, 44100.0f), 0.029679, 1e-6);
  EXPECT_TRUE(std::isnan(EnvelopeFactor(0, 0.0f)));
}

// R rounds N to the nearest whole number, ties to even, as nearbyint does:
// at the halves and beside them, near 2^23 where the spacing of singles
// reaches 1, and beyond.
TEST(ToneTest, LastSampleIndexRoundsTiesToEven) {
  std::vector<float> lengths = {0.0f,       -0.0f,      8388607.5f,  8388606.5f,
                                8388608.0f, 8388610.0f, 16777218.0f, 1e10f};
  for (int k = -64; k <= 64; ++k) lengths.push_back(static_cast<float>(k) + 0.5f);
  for (const float half : {2756.25f, 5512.5f, 11025.0f, 176400.0f}) lengths.push_back(half);
  for (const float length : lengths) {
    for (const float sign : {1.0f, -1.0f}) {
      const float v = sign * length;
      for (const float n : {std::nextafter(v, -INFINITY), v, std::nextafter(v, INFINITY)}) {
        EXPECT_EQ(LastSampleIndex(n), static_cast<std::int64_t>(std::nearbyint(n))) << std::hexfloat << n;
      }
    }
  }
}

TEST(ToneTest, A2ForOneSecond) {
  const std::vector<std::int16_t> samples = RenderToneSamples(Hz(u"A2"), 1.0f);
  ASSERT_EQ(samples.size(), 44101u);
  EXPECT_EQ(std::vector<std::int16_t>(samples.begin(), samples.begin() + 3),
            (std::vector<std::int16_t>{2006, 4004, 5986}));
  const Extremes extremes = ExtremesOf(samples);
  EXPECT_EQ(extremes.largest, 31986);
  EXPECT_EQ(extremes.largest_at, 24u);
  EXPECT_EQ(extremes.smallest, -31920);
  EXPECT_EQ(samples.back(), 2479);
}

TEST(ToneTest, OscillatorStateAfterTheFirstPass) {
  // One pass by hand, in the precision of each step: k = 0 gives e = 1.
  const float w = OscillatorStep(440.0f);
  const float y = static_cast<float>(0.0f + (static_cast<long double>(w) * StartAmplitude) * 1.0L);
  const float x = static_cast<float>(StartAmplitude - (static_cast<long double>(w) * y) / 1.0L);
  EXPECT_EQ(y, 2006.064697265625f);
  EXPECT_EQ(x, 31874.240234375f);
  EXPECT_EQ(SampleFromOscillator(y), 2006);
}

TEST(ToneTest, HighestAndLowestNotesAtTheInitialDuration) {
  const std::vector<std::int16_t> c5 = RenderToneSamples(Hz(u"C5"), 4.0f);
  EXPECT_EQ(std::vector<std::int16_t>(c5.begin(), c5.begin() + 3),
            (std::vector<std::int16_t>{9542, 18236, 25308}));
  EXPECT_EQ(ExtremesOf(c5).largest, 32272);
  EXPECT_EQ(ExtremesOf(c5).largest_at, 4u);

  const Extremes b4 = ExtremesOf(RenderToneSamples(Hz(u"B4"), 4.0f));
  EXPECT_EQ(b4.smallest, -32304);
  EXPECT_EQ(b4.smallest_at, 38u);
}

TEST(ToneTest, PIsASlowTenHertzWaveNotSilence) {
  const std::vector<std::int16_t> samples = RenderToneSamples(Hz(u"P"), 1.0f);
  ASSERT_EQ(samples.size(), 44101u);
  EXPECT_EQ(std::vector<std::int16_t>(samples.begin(), samples.begin() + 3),
            (std::vector<std::int16_t>{46, 91, 137}));
}

TEST(ToneTest, ZeroDurationIsOneSampleOfZero) {
  for (const TableEntry& note : NoteTable) {
    EXPECT_EQ(RenderToneSamples(note.value, 0.0f), std::vector<std::int16_t>{0}) << note.value;
  }
}

TEST(ToneTest, NoPositiveFrequencyRendersNothing) {
  for (const float frequency : {0.0f, -440.0f, std::nanf("")}) {
    EXPECT_TRUE(RenderToneSamples(frequency, 4.0f).empty()) << frequency;
  }
}

TEST(ToneTest, EqualTonesStartAfresh) {
  struct Twice final : SampleSink {
    std::vector<std::int16_t> samples;
    void AppendSample(std::int16_t value) override { samples.push_back(value); }
  } sink;
  RenderTone(Hz(u"G3"), 0.25f, sink);
  const std::vector<std::int16_t> first = sink.samples;
  RenderTone(Hz(u"G3"), 0.25f, sink);
  ASSERT_EQ(sink.samples.size(), 2 * first.size());
  EXPECT_TRUE(std::equal(first.begin(), first.end(), sink.samples.begin() + static_cast<long>(first.size())));
}

TEST(ToneTest, SampleRoundingHalvesAwayFromZeroKeepingLow16Bits) {
  const struct {
    float y;
    std::int16_t sample;
  } cases[] = {
      {2.5f, 3},         {-2.5f, -3},        {2.4999998f, 2},       {-0.5f, -1},      {0.49999997f, 0},
      {32767.4f, 32767}, {32767.5f, -32768}, {-32768.5f, 32767},    {65537.0f, 1},    {std::nanf(""), 0},
      {HUGE_VALF, 0},    {-HUGE_VALF, 0},    {1099511627776.0f, 0}, {33554436.0f, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(SampleFromOscillator(c.y), c.sample) << c.y;
}

}  // namespace
}  // namespace tonerender
