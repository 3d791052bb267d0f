#include "score/utf8_decoder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace tonerender {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct DecodeCase {
  const char* name;
  Bytes bytes;    // one line, without its line end
  Text expected;  // the code units it decodes to
};

std::string_view AsChars(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Each row is one decoding rule or one documented example. Where a rule can
// cut the line short, bytes follow so that a decoder that carries on shows it.
const std::vector<DecodeCase>& DecodeCases() {
  static const std::vector<DecodeCase> cases = {
      {"Empty", {}, u""},
      {"Ascii", {'C', '4', ',', 'D', '4'}, u"C4,D4"},
      {"AsciiControlAndDelete", {0x01, 0x09, 0x7F}, Text{0x01, 0x09, 0x7F}},
      {"TwoByte", {0xC3, 0xA9, 'x'}, Text{0x00E9, 'x'}},
      {"TwoByteHighest", {0xDF, 0xBF}, Text{0x07FF}},
      {"ThreeByte", {0xE2, 0x82, 0xAC}, Text{0x20AC}},
      {"ThreeByteHighest", {0xEF, 0xBF, 0xBF}, Text{0xFFFF}},
      {"FourByteIsSurrogatePair", {0xF0, 0x9F, 0x8E, 0xB5}, Text{0xD83C, 0xDFB5}},
      {"FourByteLowest", {0xF0, 0x90, 0x80, 0x80}, Text{0xD800, 0xDC00}},
      {"FourByteHighestValue", {0xF4, 0x8F, 0xBF, 0xBF, 'x'}, Text{0xDBFF, 0xDFFF, 'x'}},
      {"ByteOrderMarkKept",
       {0xEF, 0xBB, 0xBF, 'T', '2', ',', 'C', '4'},
       Text{0xFEFF, 'T', '2', ',', 'C', '4'}},
      {"OverlongTwoByteAccepted", {0xC0, 0xAF, 'x'}, Text{0x002F, 'x'}},
      {"OverlongTwoByteHighest", {0xC1, 0xBF}, Text{0x007F}},
      {"OverlongThreeByteAccepted", {0xE0, 0x80, 0xAF}, Text{0x002F}},
      {"OverlongFourByteAccepted", {0xF0, 0x80, 0x80, 0xAF}, Text{0x002F}},
      {"OverlongFourByteInBmp", {0xF0, 0x8F, 0xBF, 0xBF}, Text{0xFFFF}},
      {"LowSurrogateValueAccepted", {0xED, 0xA0, 0x80, 'x'}, Text{0xD800, 'x'}},
      {"HighSurrogateValueAccepted", {0xED, 0xBF, 0xBF}, Text{0xDFFF}},
      {"AboveUnicodeStops", {'A', 0xF4, 0x90, 0x80, 0x80, 'B'}, u"A"},
      {"HighestFourByteFormStops", {'A', 0xF7, 0xBF, 0xBF, 0xBF, 'B'}, u"A"},
      {"StrayContinuationStops", {'C', '4', 0x80, ',', 'D', '4'}, u"C4"},
      {"StrayContinuationAtStart", {0xBF, 'A'}, u""},
      {"F8Stops", {'A', 0xF8, 'B'}, u"A"},
      {"FBStops", {'A', 0xFB, 0x80, 0x80, 0x80, 0x80, 'B'}, u"A"},
      {"FEStops", {'A', 0xFE, 'B'}, u"A"},
      {"FFStops", {0xFF, 'A'}, u""},
      {"LoneOpenerConsumesNextByte", {0x43, 0xC3, 0x34}, Text{'C', 0x0003}},
      {"EarlyCloseThenGoesOn", {0xE2, 0x41, 0x42}, Text{0x0002, 'B'}},
      {"FourByteEarlyCloseAfterTwo", {0xF0, 0x9F, 0x41, 'B'}, Text{0x001F, 'B'}},
      {"EarlyCloseByOpenerConsumesIt", {0xC3, 0xC3, 'A'}, Text{0x0003, 'A'}},
      {"EarlyCloseByOpenerThenStrayStops", {0xC3, 0xC3, 0xA9, 'A'}, Text{0x0003}},
      {"EarlyCloseByF8ConsumesIt", {0xC3, 0xF8, 'A'}, Text{0x0003, 'A'}},
      // The end mark counts as one of the bytes after an opener.
      {"TwoByteOpenerAtEndClosedByEndMark", {'A', 0xC3}, Text{'A', 0x0003}},
      {"ThreeByteOpenerAloneAtEndStops", {'A', 0xE2}, u"A"},
      {"ThreeByteOneShortAtEndClosedByEndMark", {'A', 0xE2, 0x82}, Text{'A', 0x0082}},
      {"FourByteOpenerAloneAtEndStops", {'A', 0xF0}, u"A"},
      {"FourByteTwoShortAtEndStops", {'A', 0xF0, 0x9F}, u"A"},
      {"FourByteOneShortAtEndClosedByEndMark", {'A', 0xF0, 0x9F, 0x8E}, Text{'A', 0x07CE}},
      // Too few bytes at the end stops decoding even when one of them would close the sequence early.
      {"FourByteShortAtEndStopsBeforeEarlyClose", {'A', 0xF0, 0x41}, u"A"},
      {"ThreeByteEarlyClosedJustBeforeEnd", {'A', 0xE2, 0x41}, Text{'A', 0x0002}},
      {"DecodedZeroEndsLine", {'A', 0xC0, 0x80, 'B'}, u"A"},
      {"DecodedZeroThreeByteEndsLine", {'A', 0xE0, 0x80, 0x80, 'B'}, u"A"},
      {"EarlyClosedZeroEndsLine", {'A', 0xC0, 'B', 'C'}, u"A"},
      {"ZeroByteEndsLine", {'A', 0x00, 'B'}, u"A"},
  };
  return cases;
}

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, WholeLineDecodesToExpectedUnits) {
  const DecodeCase& c = GetParam();
  const Text got = DecodeUtf8Line(AsChars(c.bytes));
  EXPECT_EQ(got, c.expected);
}

// The line fed in pieces cut at `cuts` (ascending byte offsets), the way the
// file reader does it, then finished.
Text DecodeInPieces(const Bytes& bytes, const std::vector<std::size_t>& cuts) {
  Text out;
  Utf8Decoder decoder(out);
  std::size_t from = 0;
  for (std::size_t piece = 0; piece <= cuts.size(); ++piece) {
    const std::size_t to = piece == cuts.size() ? bytes.size() : cuts[piece];
    decoder.Feed(std::span(bytes).subspan(from, to - from));
    from = to;
  }
  decoder.Finish();
  EXPECT_TRUE(decoder.finished());
  return out;
}

TEST_P(DecodeTest, EverySingleCutGivesTheWholeResult) {
  const DecodeCase& c = GetParam();
  for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
    const Text got = DecodeInPieces(c.bytes, {cut});
    EXPECT_EQ(got, c.expected) << "cut at " << cut;
  }
}

TEST_P(DecodeTest, EveryPairOfCutsGivesTheWholeResult) {
  const DecodeCase& c = GetParam();
  for (std::size_t first = 0; first <= c.bytes.size(); ++first) {
    for (std::size_t second = first; second <= c.bytes.size(); ++second) {
      const Text got = DecodeInPieces(c.bytes, {first, second});
      EXPECT_EQ(got, c.expected) << "cuts at " << first << ", " << second;
    }
  }
}

TEST_P(DecodeTest, OneByteAtATimeGivesTheWholeResult) {
  const DecodeCase& c = GetParam();
  std::vector<std::size_t> cuts;
  for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) cuts.push_back(cut);
  const Text got = DecodeInPieces(c.bytes, cuts);
  EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, DecodeTest, ::testing::ValuesIn(DecodeCases()),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

// Every kind of sequence in one line, so that the cuts land inside and between
// sequences of every length, and then each way a line can end.
Bytes MixedLine(const Bytes& ending) {
  Bytes bytes = {'T',  '2',  ',',  0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x8E, 0xB5, 0xC3, 0xA9,
                 0xC0, 0xAF, 0xED, 0xA0, 0x80, ',',  0xE2, 0x41, 0xF0, 0x9F, 0x41, 0xC3,
                 0xC3, 'x',  0xEF, 0xBB, 0xBF, 0xF4, 0x8F, 0xBF, 0xBF, 'L',  '4'};
  bytes.insert(bytes.end(), ending.begin(), ending.end());
  return bytes;
}

const Text MixedLineUnits = {'T',    '2',  ',',    0x20AC, 0xD83C, 0xDFB5, 0x00E9, 0x002F, 0xD800, ',',
                             0x0002, 0x1F, 0x0003, 'x',    0xFEFF, 0xDBFF, 0xDFFF, 'L',    '4'};

TEST(DecodeInPiecesTest, MixedLineCutAnywhereMatchesWholeDecode) {
  struct Ending {
    const char* name;
    Bytes bytes;
    Text extra;  // units decoded from the ending
  };
  const std::vector<Ending> endings = {
      {"clean", {}, u""},
      {"stray continuation", {0x80, 'A', 'B', 'C', 'D'}, u""},
      {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80, 'A'}, u""},
      {"decoded zero", {0xC0, 0x80, 'A', 'B'}, u""},
      {"opener closed by end mark", {0xC3}, Text{0x0003}},
      {"opener too short at end", {0xF0, 0x9F}, u""},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    const Bytes bytes = MixedLine(ending.bytes);
    const Text expected = MixedLineUnits + ending.extra;
    ASSERT_EQ(DecodeUtf8Line(AsChars(bytes)), expected);
    for (std::size_t first = 0; first <= bytes.size(); ++first) {
      for (std::size_t second = first; second <= bytes.size(); ++second) {
        ASSERT_EQ(DecodeInPieces(bytes, {first, second}), expected) << "cuts at " << first << ", " << second;
      }
    }
  }
}

TEST(Utf8DecoderTest, AfterStoppingLaterBytesAreIgnored) {
  Text out;
  Utf8Decoder decoder(out);
  decoder.Feed(Bytes{'A', 0x80, 'B', 'C', 'D', 'E'});
  EXPECT_TRUE(decoder.finished());
  const Bytes second = {'F', 'G', 'H', 'I', 'J'};
  decoder.Feed(second);
  decoder.Finish();
  EXPECT_TRUE(decoder.finished());
  EXPECT_EQ(out, u"A");
}

// A byte below 80 is a character whatever follows; an opener waits until it
// has a longest sequence's bytes behind it, or the end.
TEST(Utf8DecoderTest, AsciiIsDecidedAtOnceAnOpenerWhenItsBytesHaveCome) {
  Text out;
  Utf8Decoder decoder(out);
  decoder.Feed(Bytes{'A', 'B', 0xC3});
  EXPECT_EQ(out, u"AB");
  EXPECT_TRUE(decoder.holds_bytes());
  decoder.Feed(Bytes{});
  EXPECT_EQ(out, u"AB");
  decoder.Feed(Bytes{0xA9, 'C'});
  EXPECT_EQ(out, u"AB");
  EXPECT_TRUE(decoder.holds_bytes());
  decoder.Feed(Bytes{'D', 'E'});
  EXPECT_EQ(out, (Text{'A', 'B', 0x00E9, 'C', 'D', 'E'}));
  EXPECT_FALSE(decoder.holds_bytes());
  decoder.Finish();
  EXPECT_TRUE(decoder.finished());
  EXPECT_EQ(out, (Text{'A', 'B', 0x00E9, 'C', 'D', 'E'}));
}

// A character split across pieces is kept by the decoder until it can be told.
TEST(Utf8DecoderTest, ASplitCharacterIsKeptAcrossPieces) {
  Text out;
  Utf8Decoder decoder(out);
  decoder.Feed(Bytes{'x', 'y', 'z', 0xF0});
  EXPECT_EQ(out, u"xyz");
  decoder.Feed(Bytes{0x9F});
  decoder.Feed(Bytes{0x8E});
  EXPECT_EQ(out, u"xyz");
  decoder.Feed(Bytes{0xB5, 'w', 'v', 'u', 't'});
  EXPECT_EQ(out, (Text{'x', 'y', 'z', 0xD83C, 0xDFB5, 'w', 'v', 'u', 't'}));
  decoder.Finish();
  EXPECT_EQ(out, (Text{'x', 'y', 'z', 0xD83C, 0xDFB5, 'w', 'v', 'u', 't'}));
}

TEST(Utf8DecoderTest, AppendsBehindWhatTheTextAlreadyHolds) {
  Text out = u"xy";
  Utf8Decoder decoder(out);
  decoder.Feed(Bytes{0xC3, 0xA9});
  decoder.Finish();
  EXPECT_EQ(out, (Text{'x', 'y', 0x00E9}));
}

}  // namespace
}  // namespace tonerender
