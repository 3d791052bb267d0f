// ExplainScore: what each comma field did, and where each note lies among
// the samples.

#include <cstdint>
#include <set>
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

// Why each field is silent or does nothing, which field made a duration 0,
// and the token a slip nearly is.
struct Why {
  std::string token;
  ExplainReason reason;
  std::uint64_t zeroed_by = NoField;
  std::string suggestion = "";
  float whole_note = 4.0f;
};

struct ReasonCase {
  const char* name;
  std::string_view score;
  std::vector<Why> fields;
};

const std::vector<ReasonCase>& ReasonCases() {
  using namespace std::string_view_literals;
  using R = ExplainReason;
  static const std::vector<ReasonCase> cases = {
      // After a piece of a tempo token the lengths give 0 s too, each marked
      // with the field that zeroed the whole note; only T1..T3 bring it back.
      {"tempo_piece_zeroes_every_length",
       "A2,T,L4,A2,L8,T2,A2",
       {{"A2", R::None},
        {"T", R::TempoPiece, 1, "", 0.0f},
        {"L4", R::LengthOfZeroWholeNote, 1, "", 0.0f},
        {"A2", R::SilentNote, 1, "", 0.0f},
        {"L8", R::LengthOfZeroWholeNote, 1, "", 0.0f},
        {"T2", R::None, NoField, "", 2.0f},
        {"A2", R::None, NoField, "", 2.0f}}},
      // "1" and "2" are pieces of both lists: the tempo's rule wins. "3" is
      // a piece of the tempo list alone.
      {"pieces_of_both_lists",
       "1,L4,T3,2,A2,3,L2,T1",
       {{"1", R::TempoPiece, 0, "", 0.0f},
        {"L4", R::LengthOfZeroWholeNote, 0, "", 0.0f},
        {"T3", R::None, NoField, "", 1.0f},
        {"2", R::TempoPiece, 3, "", 0.0f},
        {"A2", R::SilentNote, 3, "", 0.0f},
        {"3", R::TempoPiece, 5, "", 0.0f},
        {"L2", R::LengthOfZeroWholeNote, 5, "", 0.0f},
        {"T1", R::None, NoField, "", 4.0f}}},
      // A length piece alone zeroes the duration only: the next length or
      // tempo token restores it, and a later piece takes over the blame.
      {"length_pieces",
       "T2,L,A2,4,16,P,L2,A2,6,8,T3,A2",
       {{"T2", R::None, NoField, "", 2.0f},
        {"L", R::LengthPiece, 1, "", 2.0f},
        {"A2", R::SilentNote, 1, "", 2.0f},
        {"4", R::LengthPiece, 3, "", 2.0f},
        {"16", R::LengthPiece, 4, "", 2.0f},
        {"P", R::SilentNote, 4, "", 2.0f},
        {"L2", R::None, NoField, "", 2.0f},
        {"A2", R::None, NoField, "", 2.0f},
        {"6", R::LengthPiece, 8, "", 2.0f},
        {"8", R::LengthPiece, 9, "", 2.0f},
        {"T3", R::None, NoField, "", 1.0f},
        {"A2", R::None, NoField, "", 1.0f}}},
      // A field that does nothing while the duration is 0 keeps its own
      // reason and still names the field that zeroed it.
      {"nothing_while_zero",
       "L,x,",
       {{"L", R::LengthPiece, 0}, {"x", R::NotAToken, 0}, {"", R::EmptyField, 0}}},
      {"slips",
       "e2, C3,L4 ,C#2,Db2,Cb2,E#2,Es2,l16,t2,CS2,p,c#2",
       {{"e2", R::WrongCase, NoField, "E2"},
        {" C3", R::Blank, NoField, "C3"},
        {"L4 ", R::Blank, NoField, "L4"},
        {"C#2", R::SharpOrFlatSign, NoField, "Cs2"},
        {"Db2", R::SharpOrFlatSign, NoField, "Cs2"},
        {"Cb2", R::SharpOrFlatSign, NoField, "B1"},
        {"E#2", R::SharpOrFlatSign, NoField, "F2"},
        {"Es2", R::SharpOrFlatSign, NoField, "F2"},
        {"l16", R::WrongCase, NoField, "L16"},
        {"t2", R::WrongCase, NoField, "T2"},
        {"CS2", R::WrongCase, NoField, "Cs2"},
        {"p", R::WrongCase, NoField, "P"},
        {"c#2", R::SharpOrFlatSign, NoField, "Cs2"}}},
      // Invisible characters are named before blanks; both around a slip of
      // case still lead to the token.
      {"invisible_and_blank",
       "\xEF\xBB\xBF"
       "T2,\xE2\x80\x8B"
       "A2,\xC2\xA0"
       "a2\t, ,\xEF\xBB\xBF"sv,
       {{"\xEF\xBB\xBF"
         "T2",
         R::InvisibleCharacter, NoField, "T2"},
        {"\xE2\x80\x8B"
         "A2",
         R::InvisibleCharacter, NoField, "A2"},
        {"\xC2\xA0"
         "a2\t",
         R::Blank, NoField, "A2"},
        {" ", R::Blank},
        {"\xEF\xBB\xBF", R::InvisibleCharacter}}},
      {"no_such_token",
       "C6,Cs5,B-1,Cb0,L3,L32,L0,T4,T0,x,C02,T,L1",
       {{"C6", R::NoteOutOfRange},
        {"Cs5", R::NoteOutOfRange},
        {"B-1", R::NoteOutOfRange},
        {"Cb0", R::NoteOutOfRange},
        {"L3", R::NoSuchLength},
        {"L32", R::NoSuchLength},
        {"L0", R::NoSuchLength},
        {"T4", R::NoSuchTempo},
        {"T0", R::NoSuchTempo},
        {"x", R::NotAToken},
        {"C02", R::NotAToken},
        {"T", R::TempoPiece, 11, "", 0.0f},
        {"L1", R::LengthOfZeroWholeNote, 11, "", 0.0f}}},
      // A blank before a piece is no near miss of a real token.
      {"blank_piece", " T,L 4", {{" T", R::NotAToken}, {"L 4", R::NotAToken}}},
  };
  return cases;
}

TEST(ExplainTest, ReasonsFollowTheTokenRule) {
  for (const ReasonCase& c : ReasonCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<TokenEffect> effects = ExplainScore(c.score);
    ASSERT_EQ(effects.size(), c.fields.size());
    for (std::size_t i = 0; i < effects.size(); ++i) {
      SCOPED_TRACE(effects[i].token);
      const Why& expected = c.fields[i];
      EXPECT_EQ(effects[i].token, expected.token);
      EXPECT_EQ(ReasonName(effects[i].reason), ReasonName(expected.reason));
      EXPECT_EQ(effects[i].zeroed_by, expected.zeroed_by);
      EXPECT_EQ(effects[i].suggestion, expected.suggestion);
      EXPECT_EQ(effects[i].whole_note, expected.whole_note);
      // A field names a zeroing field exactly when its duration is 0.
      EXPECT_EQ(effects[i].duration == 0.0f, effects[i].zeroed_by != NoField);
    }
  }
}

TEST(ExplainTest, SuggestionsAreTokensThatSound) {
  for (const ReasonCase& c : ReasonCases()) {
    for (const TokenEffect& effect : ExplainScore(c.score)) {
      if (effect.suggestion.empty()) continue;
      SCOPED_TRACE(effect.suggestion);
      const std::vector<TokenEffect> fixed = ExplainScore(effect.suggestion);
      ASSERT_EQ(fixed.size(), 1u);
      EXPECT_NE(fixed[0].kind, TokenKind::Nothing);
      EXPECT_NE(fixed[0].kind, TokenKind::ZeroDuration);
    }
  }
}

TEST(ExplainTest, EveryReasonHasItsOwnNameAndASentence) {
  std::set<std::string_view> names;
  for (int code = 0; code <= static_cast<int>(LastExplainReason); ++code) {
    const auto reason = static_cast<ExplainReason>(code);
    const std::string_view name = ReasonName(reason);
    SCOPED_TRACE(name);
    EXPECT_TRUE(names.insert(name).second);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string_view::npos);
    EXPECT_EQ(ReasonText(reason).empty(), reason == ExplainReason::None);
  }
  EXPECT_EQ(ReasonName(ExplainReason::None), "none");
  EXPECT_TRUE(ReasonName(static_cast<ExplainReason>(static_cast<int>(LastExplainReason) + 1)).empty());
  EXPECT_TRUE(ReasonText(static_cast<ExplainReason>(200)).empty());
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
