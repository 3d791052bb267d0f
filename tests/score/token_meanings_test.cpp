#include "score/token_meanings.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "score/tables.h"
#include "support/score_steps.h"

namespace tonerender {
namespace {

using Lengths = std::array<float, 5>;  // L1, L2, L4, L8, L16

// The lengths in force: the duration each length token would set.
Lengths LengthsOf(const Durations& durations) {
  Lengths lengths{};
  const TextView keys[] = {u"L1", u"L2", u"L4", u"L8", u"L16"};
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    Durations after = durations;
    ApplyControlToken(after, keys[i]);
    lengths[i] = after.current_duration;
  }
  return lengths;
}

std::string Narrow(TextView text) { return std::string(text.begin(), text.end()); }

// Every token is applied to the same state, one that no token can produce: a
// duration of 3 s and lengths from a whole note of 8 s. So "unchanged" cannot
// pass by chance, and a length token shows that it reads the lengths in force.
constexpr float StartDuration = 3.0f;
constexpr Lengths StartLengths = {8.0f, 4.0f, 2.0f, 1.0f, 0.5f};
constexpr Lengths AllZero = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

Durations StartState() { return {.whole_note = 8.0f, .current_duration = StartDuration}; }

struct TokenCase {
  Text token;
  float duration;  // current_duration afterwards
  Lengths lengths;
};

std::vector<TokenCase> TokenCases() {
  std::vector<TokenCase> cases = {
      // Tempo tokens: the whole note and the lengths from it.
      {u"T1", 4.0f, {4.0f, 2.0f, 1.0f, 0.5f, 0.25f}},
      {u"T2", 2.0f, {2.0f, 1.0f, 0.5f, 0.25f, 0.125f}},
      {u"T3", 1.0f, {1.0f, 0.5f, 0.25f, 0.125f, 0.0625f}},
      // Pieces of the tempo list only.
      {u"T", 0.0f, AllZero},
      {u"3", 0.0f, AllZero},
      // Pieces of both lists.
      {u"1", 0.0f, AllZero},
      {u"2", 0.0f, AllZero},
      // Length tokens: the entry in force, lengths untouched.
      {u"L1", 8.0f, StartLengths},
      {u"L2", 4.0f, StartLengths},
      {u"L4", 2.0f, StartLengths},
      {u"L8", 1.0f, StartLengths},
      {u"L16", 0.5f, StartLengths},
      // Pieces of the length list only.
      {u"L", 0.0f, StartLengths},
      {u"4", 0.0f, StartLengths},
      {u"6", 0.0f, StartLengths},
      {u"8", 0.0f, StartLengths},
      {u"16", 0.0f, StartLengths},
  };
  // Everything else changes nothing.
  for (const Text& token : {Text(u""), Text(u"t1"), Text(u"T4"), Text(u"L3"), Text(u"L6"), Text(u" T1"),
                            Text(u"T1 "), Text(u"l4"), Text(u"L4 "), Text(u"\uFEFFT2")}) {
    cases.push_back({token, StartDuration, StartLengths});
  }
  for (const TableEntry& note : NoteTable) cases.push_back({Text(note.key), StartDuration, StartLengths});
  return cases;
}

void PrintTo(const TokenCase& c, std::ostream* os) { *os << '"' << Narrow(c.token) << '"'; }

class ControlTokenTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(ControlTokenTest, SetsDurationAndLengths) {
  const TokenCase& c = GetParam();
  Durations durations = StartState();
  ApplyControlToken(durations, c.token);
  EXPECT_EQ(durations.current_duration, c.duration);
  EXPECT_EQ(LengthsOf(durations), c.lengths);
}

INSTANTIATE_TEST_SUITE_P(Tokens, ControlTokenTest, ::testing::ValuesIn(TokenCases()),
                         [](const ::testing::TestParamInfo<TokenCase>& info) {
                           std::string name = std::to_string(info.index) + "_";
                           for (const char16_t unit : info.param.token) {
                             const bool plain = (unit >= u'0' && unit <= u'9') ||
                                                (unit >= u'A' && unit <= u'Z') ||
                                                (unit >= u'a' && unit <= u'z');
                             name += plain ? static_cast<char>(unit) : '_';
                           }
                           return name;
                         });

struct SequenceCase {
  const char* name;
  std::vector<Text> tokens;
  std::vector<float> durations;  // current_duration after each token
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class TokenSequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(TokenSequenceTest, DurationAfterEachToken) {
  const SequenceCase& c = GetParam();
  ASSERT_EQ(c.tokens.size(), c.durations.size());
  Durations durations;
  for (std::size_t i = 0; i < c.tokens.size(); ++i) {
    ApplyControlToken(durations, c.tokens[i]);
    EXPECT_EQ(durations.current_duration, c.durations[i])
        << "after token " << i + 1 << " " << Narrow(c.tokens[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scores, TokenSequenceTest,
    ::testing::Values(
        SequenceCase{"StartsAtFourSeconds", {u"C4"}, {4.0f}},
        SequenceCase{"TempoResetsLength", {u"L4", u"T2", u"C4"}, {1.0f, 2.0f, 2.0f}},
        SequenceCase{"LengthAfterTempo", {u"T2", u"L4", u"C4"}, {2.0f, 0.5f, 0.5f}},
        SequenceCase{"SixteenthAtFastestTempo", {u"T3", u"L16", u"C4"}, {1.0f, 0.0625f, 0.0625f}},
        SequenceCase{"LengthPieceZeroes", {u"4", u"C4"}, {0.0f, 0.0f}},
        SequenceCase{"LengthPieceKeepsLengths", {u"4", u"L4", u"C4"}, {0.0f, 1.0f, 1.0f}},
        SequenceCase{"TempoPieceZeroesLengths", {u"T", u"L4", u"C4"}, {0.0f, 0.0f, 0.0f}},
        SequenceCase{"TempoRestoresLengths", {u"T", u"T3", u"L4", u"C4"}, {0.0f, 1.0f, 0.25f, 0.25f}},
        SequenceCase{"OneZeroes", {u"1", u"C4"}, {0.0f, 0.0f}},
        SequenceCase{"TwoZeroes", {u"2", u"C4"}, {0.0f, 0.0f}},
        SequenceCase{"TwoZeroesLengths", {u"2", u"L2", u"C4"}, {0.0f, 0.0f, 0.0f}},
        SequenceCase{"LowerCaseTempoIgnored", {u"T2", u"t1", u"C4"}, {2.0f, 2.0f, 2.0f}},
        SequenceCase{"LeadingBlankTempoIgnored", {u"T2", u" T1", u"C4"}, {2.0f, 2.0f, 2.0f}},
        SequenceCase{"TrailingBlankTempoIgnored", {u"T2", u"T1 ", u"C4"}, {2.0f, 2.0f, 2.0f}},
        SequenceCase{"LengthsDoNotCompound", {u"L4", u"L4"}, {1.0f, 1.0f}},
        SequenceCase{
            "LengthsRereadEachTime", {u"T2", u"L8", u"L4", u"L2", u"L1"}, {2.0f, 0.25f, 0.5f, 1.0f, 2.0f}},
        SequenceCase{"EmptyTokenIgnored", {u"L8", u"", u"C4"}, {0.5f, 0.5f, 0.5f}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

bool SameMeaning(const TokenMeaning& a, const TokenMeaning& b) {
  return a.note_hz == b.note_hz && a.tempo_step == b.tempo_step && a.whole_note == b.whole_note &&
         a.length_step == b.length_step && a.length_fraction == b.length_fraction;
}

// The table built while compiling against the rule worked out afresh, for
// every token of up to two printable ASCII units and every token of three
// units from the characters the keys are made of (a token is a field: it
// holds no comma). A key left out, a lookup that lands on the wrong slot or a
// miss that finds a meaning shows here.
TEST(TokenMeaningTableTest, EveryShortTokenMeansWhatTheRuleSays) {
  const Text printable = [] {
    Text units;
    for (char16_t unit = u' '; unit <= u'~'; ++unit) {
      if (unit != u',') units.push_back(unit);
    }
    return units;
  }();
  std::vector<Text> tokens = {u""};
  for (const char16_t a : printable) {
    tokens.push_back({a});
    for (const char16_t b : printable) tokens.push_back({a, b});
  }
  const TextView parts = u"TL0123468CDEFGABPsx\uFEFF";
  for (const char16_t a : parts) {
    for (const char16_t b : parts) {
      for (const char16_t c : parts) tokens.push_back({a, b, c});
    }
  }
  // Units from 80 whose low byte would make a key: "A2", "L4".
  tokens.push_back(u"\u01412");
  tokens.push_back(u"L\u0134");
  tokens.push_back(u"L16x");
  tokens.push_back(u"Cs0 ");
  std::size_t meaningful = 0;
  for (const Text& token : tokens) {
    const TokenMeaning expected = WorkOutMeaning(token);
    EXPECT_TRUE(SameMeaning(MeaningOf(token), expected)) << Narrow(token);
    if (!SameMeaning(expected, TokenMeaning{})) ++meaningful;
  }
  // The 62 note names and the 17 pieces of the two lists.
  EXPECT_EQ(meaningful, 79u);
}

}  // namespace
}  // namespace tonerender
