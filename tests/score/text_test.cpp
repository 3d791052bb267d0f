#include "score/text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <ostream>
#include <vector>

#include "support/score_steps.h"

namespace tonerender {
namespace {

struct CountCase {
  const char* name;
  TextView text;
  TextView pattern;
  std::size_t expected;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class CountOccurrencesTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountOccurrencesTest, CountsNonOverlappingMatches) {
  const CountCase& c = GetParam();
  EXPECT_EQ(CountOccurrences(c.text, c.pattern), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CountOccurrencesTest,
    ::testing::Values(
        CountCase{"NoOverlapEven", u"aaaa", u"aa", 2}, CountCase{"NoOverlapOdd", u"aaa", u"aa", 1},
        CountCase{"NoOverlapLonger", u"aaaaa", u"aaa", 1}, CountCase{"Repeated", u"abab", u"ab", 2},
        CountCase{"WholeText", u"abc", u"abc", 1}, CountCase{"PatternLongerThanText", u"ab", u"abc", 0},
        CountCase{"PatternLongerThanRest", u"xxab", u"abc", 0}, CountCase{"EmptyPattern", u"abc", u"", 0},
        CountCase{"EmptyBoth", u"", u"", 0}, CountCase{"EmptyText", u"", u"a", 0},
        CountCase{"CaseMatters", u"T1,T2,T3", u"t1", 0}, CountCase{"LetterInTempoList", u"T1,T2,T3", u"T", 3},
        CountCase{"CommasInTempoList", u"T1,T2,T3", u",", 2},
        CountCase{"SpanningComma", u"T1,T2,T3", u"1,T", 1},
        CountCase{"DigitsInLengthList", u"L1,L2,L4,L8,L16", u"1", 2},
        CountCase{"BlankIsAUnit", u"T1,T2,T3", u" T1", 0},
        CountCase{"ZeroEndsText", TextView(u"ab\0ab", 5), u"ab", 1},
        CountCase{"ZeroEndsPattern", u"axbab", TextView(u"a\0b", 3), 2},
        CountCase{"PatternStartingWithZeroIsEmpty", u"ab", TextView(u"\0a", 2), 0},
        CountCase{"TextStartingWithZeroIsEmpty", TextView(u"\0ab", 3), u"a", 0},
        // Units are compared as they are, halves of surrogate pairs included.
        CountCase{"LowSurrogateAlone", u"\U0001F3B5x\U0001F3B5", TextView(u"\xDFB5", 1), 2}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return info.param.name; });

struct FieldsCase {
  const char* name;
  TextView line;
  std::vector<Text> fields;  // in order, each as FieldAt should return it
};

void PrintTo(const FieldsCase& c, std::ostream* os) { *os << c.name; }

class FieldsTest : public ::testing::TestWithParam<FieldsCase> {};

TEST_P(FieldsTest, FieldCountIsCommasPlusOne) {
  const FieldsCase& c = GetParam();
  EXPECT_EQ(FieldCount(c.line), c.fields.size());
}

TEST_P(FieldsTest, FieldAtGivesEachFieldFromOne) {
  const FieldsCase& c = GetParam();
  for (std::size_t i = 1; i <= c.fields.size(); ++i) {
    EXPECT_EQ(FieldAt(c.line, i), c.fields[i - 1]) << "field " << i;
  }
}

TEST_P(FieldsTest, FieldAtOutsideTheFieldsIsEmpty) {
  const FieldsCase& c = GetParam();
  EXPECT_EQ(FieldAt(c.line, 0), u"");
  EXPECT_EQ(FieldAt(c.line, c.fields.size() + 1), u"");
  EXPECT_EQ(FieldAt(c.line, std::numeric_limits<std::size_t>::max()), u"");
}

TEST_P(FieldsTest, CursorYieldsExactlyTheFieldsInOrder) {
  const FieldsCase& c = GetParam();
  FieldCursor cursor(c.line);
  std::vector<Text> walked;
  TextView field;
  while (cursor.Next(field)) walked.emplace_back(field);
  EXPECT_EQ(walked, c.fields);
  EXPECT_FALSE(cursor.Next(field)) << "the cursor stays at the end";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FieldsTest,
    ::testing::Values(
        FieldsCase{"Empty", u"", {u""}}, FieldsCase{"OneField", u"C4", {u"C4"}},
        FieldsCase{"TwoFields", u"C4,D4", {u"C4", u"D4"}}, FieldsCase{"TrailingComma", u"C4,", {u"C4", u""}},
        FieldsCase{"LeadingComma", u",C4", {u"", u"C4"}}, FieldsCase{"OnlyComma", u",", {u"", u""}},
        FieldsCase{"TwoCommas", u",,", {u"", u"", u""}},
        FieldsCase{"EmptyMiddleField", u"C4,,D4", {u"C4", u"", u"D4"}},
        FieldsCase{"BlanksAndCaseKept", u" C4,c4 ,\tT1", {u" C4", u"c4 ", u"\tT1"}},
        FieldsCase{"NonAsciiUnitsKept", u"\uFEFFT2,\U0001F3B5,C4", {u"\uFEFFT2", u"\U0001F3B5", u"C4"}},
        FieldsCase{"Score", u"T2,L4,A2,P", {u"T2", u"L4", u"A2", u"P"}}),
    [](const ::testing::TestParamInfo<FieldsCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tonerender
