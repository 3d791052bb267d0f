#include "score/utf8_encoder.h"

#include <gtest/gtest.h>

#include <string>

#include "score/utf8_decoder.h"

namespace tonerender {
namespace {

struct EncodeCase {
  const char* name;
  Text units;
  std::string utf8;
};

// Each length of sequence at its edges, the pairs, and every way a surrogate
// can stand alone.
const EncodeCase EncodeCases[] = {
    {"Empty", u"", ""},
    {"Ascii", u"T2,L4,A2", "T2,L4,A2"},
    {"ZeroUnitKept", Text{'A', 0, 'B'}, std::string("A\0B", 3)},
    {"HighestOneByte", Text{0x7F}, "\x7F"},
    {"LowestTwoByte", Text{0x80}, "\xC2\x80"},
    {"HighestTwoByte", Text{0x7FF}, "\xDF\xBF"},
    {"LowestThreeByte", Text{0x800}, "\xE0\xA0\x80"},
    {"ByteOrderMark", Text{0xFEFF, 'C', '4'},
     "\xEF\xBB\xBF"
     "C4"},
    {"HighestThreeByte", Text{0xFFFF}, "\xEF\xBF\xBF"},
    {"LowestPair", Text{0xD800, 0xDC00}, "\xF0\x90\x80\x80"},
    {"Pair", Text{0xD83C, 0xDFB5}, "\xF0\x9F\x8E\xB5"},
    {"HighestPair", Text{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
    {"LoneHighAtEnd", Text{'A', 0xD800}, "A\xEF\xBF\xBD"},
    {"LoneHighBeforeAscii", Text{0xDBFF, 'A'},
     "\xEF\xBF\xBD"
     "A"},
    {"LoneLow", Text{0xDC00, 'A'},
     "\xEF\xBF\xBD"
     "A"},
    {"LowThenHighAreTwoLoneOnes", Text{0xDFFF, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"TwoHighsThenLow", Text{0xD800, 0xD83C, 0xDFB5}, "\xEF\xBF\xBD\xF0\x9F\x8E\xB5"},
};

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, UnitsBecomeTheirUtf8) { EXPECT_EQ(Utf8Of(GetParam().units), GetParam().utf8); }

INSTANTIATE_TEST_SUITE_P(Units, EncodeTest, ::testing::ValuesIn(EncodeCases),
                         [](const ::testing::TestParamInfo<EncodeCase>& info) { return info.param.name; });

// Text without a lone surrogate or a zero unit comes back unchanged through
// the decoder.
TEST(EncodeRoundTripTest, ValidTextDecodesBackToItsUnits) {
  for (const EncodeCase& c : EncodeCases) {
    if (c.utf8.find("\xEF\xBF\xBD") != std::string::npos || c.units.find(u'\0') != Text::npos) continue;
    EXPECT_EQ(DecodeUtf8Line(c.utf8), c.units) << c.name;
  }
}

}  // namespace
}  // namespace tonerender
