// Samples as the file's bytes, low byte first, on a host of either byte
// order (the cross stage runs this on big-endian s390x too), and back.

#include "audio/sample_bytes.h"

#include <array>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

namespace tonerender {
namespace {

struct SampleBytes {
  std::int16_t value;
  std::uint8_t low, high;
};
constexpr std::array<SampleBytes, 7> Cases = {{{0x1234, 0x34, 0x12},
                                               {-2, 0xFE, 0xFF},
                                               {256, 0x00, 0x01},
                                               {1, 0x01, 0x00},
                                               {32767, 0xFF, 0x7F},
                                               {-32768, 0x00, 0x80},
                                               {0, 0x00, 0x00}}};

TEST(SampleBytesTest, CopiedLowByteFirst) {
  std::array<std::int16_t, Cases.size()> samples{};
  for (std::size_t i = 0; i < Cases.size(); ++i) samples[i] = Cases[i].value;
  std::array<std::uint8_t, 2 * Cases.size()> bytes{};
  CopyInFileOrder(samples, bytes.data());
  for (std::size_t i = 0; i < Cases.size(); ++i) {
    EXPECT_EQ(bytes[2 * i], Cases[i].low) << Cases[i].value;
    EXPECT_EQ(bytes[2 * i + 1], Cases[i].high) << Cases[i].value;
  }
}

TEST(SampleBytesTest, FileBytesBecomeTheHostsValuesInPlace) {
  std::array<std::uint8_t, 2 * Cases.size()> bytes{};
  for (std::size_t i = 0; i < Cases.size(); ++i) {
    bytes[2 * i] = Cases[i].low;
    bytes[2 * i + 1] = Cases[i].high;
  }
  FileOrderToValues(bytes.data(), bytes.size());
  for (std::size_t i = 0; i < Cases.size(); ++i) {
    std::int16_t value = 0;
    std::memcpy(&value, &bytes[2 * i], sizeof value);
    EXPECT_EQ(value, Cases[i].value);
  }
}

}  // namespace
}  // namespace tonerender
