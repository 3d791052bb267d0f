#include "score/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "score/token_meanings.h"
#include "support/score_steps.h"

namespace tonerender {
namespace {

enum class Which { Note, Length, Tempo };

// A length is a fraction of the whole note in force: at start, "T1"'s.
float LookupAtStart(Which which, TextView key) {
  switch (which) {
    case Which::Note:
      return LookupOrZero(NoteTable, key);
    case Which::Length:
      return Durations{}.whole_note * LookupOrZero(LengthTable, key);
    case Which::Tempo:
      break;
  }
  return LookupOrZero(TempoTable, key);
}

template <std::size_t Size>
std::set<Text> KeysOf(const Table<Size>& table) {
  std::set<Text> keys;
  for (const TableEntry& entry : table) keys.insert(Text(entry.key));
  return keys;
}

struct LookupCase {
  const char* name;
  Which table;
  TextView key;
  float expected;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class LookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupTest, FreshTablesAnswer) {
  const LookupCase& c = GetParam();
  EXPECT_EQ(LookupAtStart(c.table, c.key), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LookupTest,
    ::testing::Values(
        LookupCase{"A2", Which::Note, u"A2", 440.0f}, LookupCase{"C0", Which::Note, u"C0", 65.4064f},
        LookupCase{"F0", Which::Note, u"F0", 87.3071f}, LookupCase{"C5", Which::Note, u"C5", 2093.0f},
        LookupCase{"P", Which::Note, u"P", 10.0f},
        // Keys match only exactly.
        LookupCase{"LowerCase", Which::Note, u"a2", 0.0f},
        LookupCase{"UpperSharp", Which::Note, u"CS0", 0.0f}, LookupCase{"Flat", Which::Note, u"Db1", 0.0f},
        LookupCase{"PastC5", Which::Note, u"Cs5", 0.0f}, LookupCase{"OctaveSix", Which::Note, u"C6", 0.0f},
        LookupCase{"NumberSign", Which::Note, u"C#0", 0.0f},
        LookupCase{"TrailingBlank", Which::Note, u"A2 ", 0.0f},
        LookupCase{"LeadingBlank", Which::Note, u" A2", 0.0f}, LookupCase{"Empty", Which::Note, u"", 0.0f},
        LookupCase{"LowerP", Which::Note, u"p", 0.0f},
        LookupCase{"ByteOrderMark", Which::Note, u"\uFEFFA2", 0.0f},
        LookupCase{"L1", Which::Length, u"L1", 4.0f}, LookupCase{"L2", Which::Length, u"L2", 2.0f},
        LookupCase{"L4", Which::Length, u"L4", 1.0f}, LookupCase{"L8", Which::Length, u"L8", 0.5f},
        LookupCase{"L16", Which::Length, u"L16", 0.25f}, LookupCase{"L3", Which::Length, u"L3", 0.0f},
        LookupCase{"L32", Which::Length, u"L32", 0.0f}, LookupCase{"LengthDigit", Which::Length, u"4", 0.0f},
        LookupCase{"T1", Which::Tempo, u"T1", 4.0f}, LookupCase{"T2", Which::Tempo, u"T2", 2.0f},
        LookupCase{"T3", Which::Tempo, u"T3", 1.0f}, LookupCase{"T4", Which::Tempo, u"T4", 0.0f},
        LookupCase{"T0", Which::Tempo, u"T0", 0.0f}, LookupCase{"LowerT1", Which::Tempo, u"t1", 0.0f},
        // Each table holds only its own keys.
        LookupCase{"TempoKeyInNotes", Which::Note, u"T1", 0.0f},
        LookupCase{"LengthKeyInNotes", Which::Note, u"L4", 0.0f},
        LookupCase{"NoteKeyInTempos", Which::Tempo, u"A2", 0.0f},
        LookupCase{"NoteKeyInLengths", Which::Length, u"C4", 0.0f}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

// The note keys and frequencies worked out afresh: equal temperament with A2 at
// position 33 = 440 Hz, rounded to four decimals below octave 4 and to two from
// there on, then held in single precision.
struct Note {
  Text key;
  float hz;
};

std::vector<Note> ExpectedNotes() {
  const char* const names[] = {"C", "Cs", "D", "Ds", "E", "F", "Fs", "G", "Gs", "A", "As", "B"};
  std::vector<Note> notes;
  for (int k = 0; k <= 60; ++k) {
    const std::string name = k == 60 ? std::string("C5") : names[k % 12] + std::to_string(k / 12);
    const double exact = 440.0 * std::pow(2.0, (k - 33) / 12.0);
    const double scale = k < 48 ? 1e4 : 1e2;
    const double rounded = std::round(exact * scale) / scale;
    notes.push_back({Text(name.begin(), name.end()), static_cast<float>(rounded)});
  }
  notes.push_back({u"P", 10.0f});
  return notes;
}

TEST(NoteTableTest, EveryEntryIsTheRoundedEqualTemperedFrequency) {
  const std::vector<Note> expected = ExpectedNotes();
  ASSERT_EQ(expected.size(), 62u);
  EXPECT_EQ(NoteTable.size(), expected.size());
  for (const Note& note : expected) {
    const auto found = std::find_if(NoteTable.begin(), NoteTable.end(),
                                    [&](const TableEntry& entry) { return entry.key == note.key; });
    ASSERT_NE(found, NoteTable.end()) << std::string(note.key.begin(), note.key.end());
    EXPECT_EQ(found->value, note.hz) << std::string(note.key.begin(), note.key.end());
  }
}

TEST(NoteTableTest, EntriesAreInPitchOrderEndingWithP) {
  const std::vector<Note> expected = ExpectedNotes();
  ASSERT_EQ(NoteTable.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(NoteTable[k].key, expected[k].key) << "position " << k;
    EXPECT_EQ(NoteTable[k].value, expected[k].hz) << "position " << k;
  }
}

TEST(TablesTest, HoldExactlyTheBuiltInKeysAndARunStartsAtFourSeconds) {
  EXPECT_EQ(Durations{}.current_duration, 4.0f);
  EXPECT_EQ(KeysOf(LengthTable), (std::set<Text>{u"L1", u"L2", u"L4", u"L8", u"L16"}));
  EXPECT_EQ(KeysOf(TempoTable), (std::set<Text>{u"T1", u"T2", u"T3"}));
  std::set<Text> note_keys;
  for (const Note& note : ExpectedNotes()) note_keys.insert(note.key);
  EXPECT_EQ(KeysOf(NoteTable), note_keys);
}

struct LengthsCase {
  const char* name;
  float whole_note;
  float l1, l2, l4, l8, l16;
};

void PrintTo(const LengthsCase& c, std::ostream* os) { *os << c.name; }

class LengthsFromWholeNoteTest : public ::testing::TestWithParam<LengthsCase> {};

// Each length token sets its fraction of the whole note and leaves the whole
// note as it was.
TEST_P(LengthsFromWholeNoteTest, SetsAllFiveLengthsAndNothingElse) {
  const LengthsCase& c = GetParam();
  const std::pair<TextView, float> lengths[] = {
      {u"L1", c.l1}, {u"L2", c.l2}, {u"L4", c.l4}, {u"L8", c.l8}, {u"L16", c.l16}};
  for (const auto& [key, seconds] : lengths) {
    Durations durations{.whole_note = c.whole_note, .current_duration = 3.0f};
    ApplyControlToken(durations, key);
    EXPECT_EQ(durations.current_duration, seconds) << std::string(key.begin(), key.end());
    EXPECT_EQ(durations.whole_note, c.whole_note);
  }
}

INSTANTIATE_TEST_SUITE_P(Durations, LengthsFromWholeNoteTest,
                         ::testing::Values(LengthsCase{"One", 1.0f, 1.0f, 0.5f, 0.25f, 0.125f, 0.0625f},
                                           LengthsCase{"Zero", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
                                           LengthsCase{"Two", 2.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.125f},
                                           LengthsCase{"Three", 3.0f, 3.0f, 1.5f, 0.75f, 0.375f, 0.1875f}),
                         [](const ::testing::TestParamInfo<LengthsCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tonerender
