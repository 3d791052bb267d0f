// The one Ogg page the encoders write themselves, against bytes that libogg
// (through opusinfo) accepted as the end of an Ogg Opus stream.

#include "encode/ogg_page.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tonerender {
namespace {

TEST(OggPageTest, TheChecksumIsOggsCrc) {
  // CRC-32 from 0, not inverted: the check string's value.
  constexpr std::string_view Check = "123456789";
  const std::vector<std::uint8_t> bytes(Check.begin(), Check.end());
  EXPECT_EQ(OggChecksum(bytes), 0x89A1897FU);
  EXPECT_EQ(OggChecksum({}), 0U);
}

TEST(OggPageTest, APageOfOnePacketIsLaidOutAndChecksummed) {
  const std::uint8_t packet[] = {0xF8, 0xFF, 0xFE};
  const std::vector<std::uint8_t> expected = {'O',  'g',  'g',  'S',  0,           // capture pattern, version
                                              0x04,                                // end of stream
                                              0x38, 0x01, 0,    0,    0, 0, 0, 0,  // granule position 312
                                              0x01, 0,    0,    0,                 // serial number 1
                                              0x02, 0,    0,    0,                 // page 2
                                              0x10, 0x9A, 0xFD, 0xFE,              // checksum
                                              1,    3,                             // one segment of 3 bytes
                                              0xF8, 0xFF, 0xFE};
  EXPECT_EQ(OggPageOfPacket(OggEndOfStream, 312, 1, 2, packet), expected);
}

}  // namespace
}  // namespace tonerender
