// ExplainScore: what each comma field did, and where each note lies among
// the samples.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "library/library_fixture.h"
#include "tonerender/tonerender.h"

namespace tonerender::library_test {
namespace {

using K = TokenKind;

struct Expected {
  std::string token;
  TokenKind kind;
  float duration;
  float frequency = 0.0f;
  std::uint64_t first_sample = 0;
  std::uint64_t sample_count = 0;
};

struct ExplainCase {
  const char* name;
  std::string_view score;
  std::vector<Expected> effects;
};

const std::vector<ExplainCase>& ExplainCases() {
  using namespace std::string_view_literals;
  // At T2 a whole note lasts 2 s and L4 0.5 s: 22050 + 1 samples a note.
  static const std::vector<ExplainCase> cases = {
      {"typical",
       TypicalScore,
       {{"T2", K::Tempo, 2.0f},
        {"L4", K::Length, 0.5f},
        {"A2", K::Note, 0.5f, 440.0f, 0, 22051},
        {"P", K::Note, 0.5f, 10.0f, 22051, 22051}}},
      // A tempo piece makes the lengths 0 too, and a note of duration 0 still
      // has its one sample; T3 gives the lengths back.
      {"zero_duration_pieces",
       "T,A2,L16,4,P,T3,L16,A2,1,L,16",
       {{"T", K::ZeroDuration, 0.0f},
        {"A2", K::Note, 0.0f, 440.0f, 0, 1},
        {"L16", K::Length, 0.0f},
        {"4", K::ZeroDuration, 0.0f},
        {"P", K::Note, 0.0f, 10.0f, 1, 1},
        {"T3", K::Tempo, 1.0f},
        {"L16", K::Length, 0.0625f},
        {"A2", K::Note, 0.0625f, 440.0f, 2, 2757},
        {"1", K::ZeroDuration, 0.0f},
        {"L", K::ZeroDuration, 0.0f},
        {"16", K::ZeroDuration, 0.0f}}},
      // Nothing is trimmed or case-folded: empty fields, "a2", " A2" and
      // "L3" do nothing.
      {"fields_that_do_nothing",
       ",a2, A2,L3,A2 ,,x",
       {{"", K::Nothing, 4.0f},
        {"a2", K::Nothing, 4.0f},
        {" A2", K::Nothing, 4.0f},
        {"L3", K::Nothing, 4.0f},
        {"A2 ", K::Nothing, 4.0f},
        {"", K::Nothing, 4.0f},
        {"x", K::Nothing, 4.0f}}},
      // The byte-order mark is part of the first field; a multi-byte
      // character comes back as the same UTF-8.
      {"byte_order_mark_and_multi_byte",
       "\xEF\xBB\xBF"
       "A2,\xC3\xA9,\xF0\x9F\x8E\xB5,A2"sv,
       {{"\xEF\xBB\xBF"
         "A2",
         K::Nothing, 4.0f},
        {"\xC3\xA9", K::Nothing, 4.0f},
        {"\xF0\x9F\x8E\xB5", K::Nothing, 4.0f},
        {"A2", K::Note, 4.0f, 440.0f, 0, 176401}}},
      // Surrogates decoded from three-byte forms: a lone one becomes U+FFFD.
      {"lone_surrogate", "\xED\xA0\x80,L8"sv, {{"\xEF\xBF\xBD", K::Nothing, 4.0f}, {"L8", K::Length, 0.5f}}},
      {"second_line_ignored",
       "L8,C3\r\nT1,C0",
       {{"L8", K::Length, 0.5f}, {"C3", K::Note, 0.5f, 523.2511f, 0, 22051}}},
      {"empty", "", {{"", K::Nothing, 4.0f}}},
  };
  return cases;
}

TEST(ExplainTest, EachFieldSaysWhatItDid) {
  for (const ExplainCase& c : ExplainCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<TokenEffect> effects = ExplainScore(c.score);
    ASSERT_EQ(effects.size(), c.effects.size());
    for (std::size_t i = 0; i < effects.size(); ++i) {
      SCOPED_TRACE(i);
      const Expected& expected = c.effects[i];
      EXPECT_EQ(effects[i].token, expected.token);
      EXPECT_EQ(effects[i].kind, expected.kind);
      EXPECT_EQ(effects[i].duration, expected.duration);
      EXPECT_EQ(effects[i].frequency, expected.frequency);
      EXPECT_EQ(effects[i].first_sample, expected.first_sample);
      EXPECT_EQ(effects[i].sample_count, expected.sample_count);
    }
  }
}

// The score's fields up to and including field `last` (from 0), as a score.
std::string Prefix(const std::vector<TokenEffect>& effects, std::size_t last) {
  std::string score;
  for (std::size_t i = 0; i <= last; ++i) score += (i > 0 ? "," : "") + effects[i].token;
  return score;
}

TEST(ExplainTest, NotesTileTheSamplesInOrder) {
  // Every note's stretch is where its samples are: the samples of the score
  // cut after that note end with exactly that stretch.
  for (const ScoreCase& score : ScoreCases()) {
    SCOPED_TRACE(score.name);
    const std::vector<TokenEffect> effects = ExplainScore(score.score);
    const std::vector<std::int16_t> samples = RenderSamples(score.score);
    std::uint64_t next = 0;
    for (std::size_t i = 0; i < effects.size(); ++i) {
      const TokenEffect& effect = effects[i];
      if (effect.kind != TokenKind::Note) {
        EXPECT_EQ(effect.sample_count, 0u);
        continue;
      }
      EXPECT_EQ(effect.first_sample, next);
      EXPECT_GE(effect.sample_count, 1u);
      next += effect.sample_count;
      ASSERT_LE(next, samples.size());
      // Each token here reads back as itself from its UTF-8.
      const std::vector<std::int16_t> upto = RenderSamples(Prefix(effects, i));
      ASSERT_EQ(upto.size(), next);
      EXPECT_TRUE(std::equal(upto.begin(), upto.end(), samples.begin()));
    }
    EXPECT_EQ(next, samples.size());
  }
}

}  // namespace
}  // namespace tonerender::library_test
