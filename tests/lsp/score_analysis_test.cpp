#include "lsp/score_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "lsp/text_positions.h"
#include "score/utf8_decoder.h"

namespace tonerender::lsp {
namespace {

// Lines of every kind of byte the decoder treats in a way of its own.
const std::vector<std::pair<const char*, std::string>> Lines = {
    {"ASCII", "T2,C2"},
    {"a BOM and an emoji", "\xEF\xBB\xBFT2,\xF0\x9F\x8E\xB5,C2"},
    {"a continuation byte where a character opens: decoding stops", "C2,\x80,D2"},
    {"F8: decoding stops", "C2,\xF8"},
    {"a sequence closed early by a comma, which it takes", "C2\xC3,D2"},
    {"a sequence closed early by the end", "C2,\xE2\x82"},
    {"an opener as the last byte", "C2,\xC3"},
    {"an overlong comma",
     "C2\xC0\xAC"
     "D2"},
    {"a surrogate's bytes, kept", "\xED\xA0\x80,C2"},
    {"a value past U+10FFFF stops", "C2,\xF7\xBF\xBF\xBF,D2"},
    {"an overlong zero ends the line", "C2,\xC0\x80,D2"},
};

TEST(DecodedOffsetsTest, StepsThroughTheUnitsTheDecoderGives) {
  for (const auto& [name, line] : Lines) {
    DecodedOffsets offsets(line);
    std::u16string units;
    while (offsets.Step(&units)) {
    }
    EXPECT_EQ(units, DecodeUtf8Line(line)) << name;
  }
}

// The bytes of each field, as text.
std::vector<std::string> FieldBytes(const std::string& line) {
  std::vector<std::string> fields;
  AnalyseScore(line, [&](const FieldFacts& facts) {
    fields.push_back(line.substr(facts.bytes.begin, facts.bytes.end - facts.bytes.begin));
  });
  return fields;
}

TEST(AnalyseScoreTest, FieldsSpanTheBytesTheyWereDecodedFrom) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"\xEF\xBB\xBFT2,\xF0\x9F\x8E\xB5,,C2", {"\xEF\xBB\xBFT2", "\xF0\x9F\x8E\xB5", "", "C2"}},
      {"C2,\x80,D2", {"C2", ""}},
      {"C2\xC3,D2", {"C2\xC3,D2"}},
      {"C2\xC0\xAC"
       "D2",
       {"C2", "D2"}},
      {"C2,\xE2\x82", {"C2", "\xE2\x82"}},
      {"C2,\xC0\x80,D2", {"C2", ""}},
  };
  for (const auto& [line, fields] : cases) EXPECT_EQ(FieldBytes(line), fields) << line;
}

TEST(AnalyseScoreTest, AStartOfTheLineHoldsTheSameFieldsUpToTheCut) {
  // (line, offset, the start): the comma after the offset, as decoded.
  const std::vector<std::tuple<std::string, std::size_t, std::string>> cases = {
      {"T2,C2,D2", 0, "T2"},
      {"T2,C2,D2", 2, "T2"},
      {"T2,C2,D2", 3, "T2,C2"},
      {"T2,C2,D2", 7, "T2,C2,D2"},
      {"C2\xC3,D2,E2", 0, "C2\xC3,D2"},  // the comma closing a sequence is no field's end
      {"C2\xC0\xAC"
       "D2,E2",
       0, "C2"},                        // an overlong comma is one
      {"C2,\x80,D2", 3, "C2,\x80,D2"},  // decoding stops: no comma after it
  };
  for (const auto& [line, offset, start] : cases) {
    const std::string_view cut = ScoreLineUpTo(line, offset);
    EXPECT_EQ(cut, start) << line << " at " << offset;
    // Its fields are the whole line's, as far as they go.
    const std::vector<std::string> whole = FieldBytes(line);
    const std::vector<std::string> part = FieldBytes(std::string(cut));
    ASSERT_LE(part.size(), whole.size()) << line;
    EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin())) << line << " at " << offset;
  }
}

TEST(AnalyseScoreTest, NamesTheBytesOfTheFieldThatZeroedTheDuration) {
  const std::string line = "A2,T,L4,A2,L,C2";
  std::vector<std::string> zeroed;
  AnalyseScore(line, [&](const FieldFacts& facts) {
    const bool earlier = facts.field.zeroed_by != NoField && facts.field.zeroed_by != facts.field.index;
    zeroed.push_back(
        earlier ? line.substr(facts.zeroed_bytes.begin, facts.zeroed_bytes.end - facts.zeroed_bytes.begin)
                : "-");
  });
  EXPECT_EQ(zeroed, (std::vector<std::string>{"-", "-", "T", "T", "-", "L"}));
}

TEST(TextPositionsTest, ColumnsInEachEncodingCountIllFormedBytesAsOneUnit) {
  // A, é, an emoji, a lone continuation byte, a truncated sequence, B.
  const std::string line =
      "A\xC3\xA9\xF0\x9F\x8E\xB5\x80\xE2\x82"
      "B";
  const std::vector<std::size_t> offsets = {0, 1, 3, 7, 8, 9, 10, 11};
  const std::vector<std::pair<Encoding, std::vector<std::uint32_t>>> cases = {
      {Encoding::Utf8, {0, 1, 3, 7, 8, 9, 10, 11}},
      {Encoding::Utf16, {0, 1, 2, 4, 5, 6, 7, 8}},
      {Encoding::Utf32, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const auto& [encoding, columns] : cases) {
    ColumnCursor cursor(line, encoding);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      EXPECT_EQ(cursor.ColumnOf(offsets[i]), columns[i])
          << static_cast<int>(encoding) << " at " << offsets[i];
      EXPECT_EQ(ByteOfColumn(line, columns[i], encoding), offsets[i]) << static_cast<int>(encoding);
    }
  }
  // Inside a character: its start; past the end: the end.
  EXPECT_EQ(ByteOfColumn(line, 3, Encoding::Utf16), 3u);
  EXPECT_EQ(ByteOfColumn(line, 5, Encoding::Utf8), 3u);
  EXPECT_EQ(ColumnCursor(line, Encoding::Utf16).ColumnOf(5), 2u);
  EXPECT_EQ(ByteOfColumn(line, 99, Encoding::Utf32), line.size());
}

TEST(TextPositionsTest, LinesEndAtLfCrLfAndLoneCr) {
  const std::string text = "a\nbb\r\nc\rd";
  const LineIndex lines(text);
  ASSERT_EQ(lines.LineCount(), 4u);
  EXPECT_EQ(lines.Line(text, 1), "bb");
  EXPECT_EQ(lines.Line(text, 3), "d");
  EXPECT_EQ(lines.OffsetOf(text, 1, 9, Encoding::Utf16), 4u);
  EXPECT_EQ(lines.OffsetOf(text, 7, 0, Encoding::Utf16), text.size());
}

}  // namespace
}  // namespace tonerender::lsp
