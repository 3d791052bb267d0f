#include "audio/wav_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "support/wav_bytes.h"

namespace tonerender {
namespace {

// The header as a WAV reader sees it: each field read back from its offset.
struct Decoded {
  std::string riff_id, form, format_id, data_id;
  std::uint32_t riff_size, format_size, frames_per_second, bytes_per_second, data_size;
  std::uint16_t format, channels, bytes_per_frame, bits_per_sample;
};

Decoded Decode(const std::array<std::uint8_t, HeaderSize>& bytes) {
  const auto text = [&](std::size_t at) { return std::string(bytes.begin() + at, bytes.begin() + at + 4); };
  const auto u16 = [&](std::size_t at) { return wav_bytes::U16At(bytes, at); };
  const auto u32 = [&](std::size_t at) { return wav_bytes::U32At(bytes, at); };
  return {text(0), text(8), text(12), text(36), u32(4),  u32(16), u32(24),
          u32(28), u32(40), u16(20),  u16(22),  u16(32), u16(34)};
}

TEST(WavHeaderTest, DescribesMonoSixteenBitPcmAtTheSampleRate) {
  const Decoded header = Decode(HeaderBytes(WavHeader{}));
  EXPECT_EQ(header.riff_id, "RIFF");
  EXPECT_EQ(header.form, "WAVE");
  EXPECT_EQ(header.format_id, "fmt ");
  EXPECT_EQ(header.format_size, 16u) << "the PCM format fields, offsets 20 to 35";
  EXPECT_EQ(header.format, 1) << "PCM";
  EXPECT_EQ(header.channels, 1);
  EXPECT_EQ(header.frames_per_second, 44100u);
  EXPECT_EQ(header.bits_per_sample, 16);
  EXPECT_EQ(header.bytes_per_frame, header.channels * header.bits_per_sample / 8);
  EXPECT_EQ(header.bytes_per_second, header.frames_per_second * header.bytes_per_frame);
  EXPECT_EQ(header.data_id, "data");
  EXPECT_EQ(header.riff_size, 0u) << "unknown until the samples are written";
  EXPECT_EQ(header.data_size, 0u);
}

TEST(WavHeaderTest, SizesFollowTheFileLength) {
  constexpr std::int64_t FourGiB = std::int64_t{1} << 32;
  const struct {
    std::int64_t length;
    std::uint32_t riff_size, data_size;
  } cases[] = {
      {44, 36, 0},                            // no samples
      {64, 56, 20},                           // ten samples
      {88248, 88240, 88204},                  // T2,L4,A2,P
      {FourGiB + 7, 0xFFFFFFFF, 0xFFFFFFDB},  // the RIFF size just fits
      {FourGiB + 8, 0xFFFFFFFF, 0xFFFFFFDC},  // past it, a field says "to the end"
      {FourGiB + 44, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    const Decoded header = Decode(HeaderBytes(WavHeaderForLength(c.length)));
    EXPECT_EQ(header.riff_size, c.riff_size) << "length " << c.length;
    EXPECT_EQ(header.data_size, c.data_size) << "length " << c.length;
    EXPECT_EQ(header.frames_per_second, 44100u) << "only the sizes change";
  }
}

TEST(SizeFieldTest, ClampsTheDifferenceToThirtyTwoBits) {
  constexpr std::int64_t FourGiB = std::int64_t{1} << 32;
  const struct {
    std::int64_t difference;
    std::uint32_t field;
  } cases[] = {
      {0, 0},
      {36, 36},
      {0xFFFFFFFE, 0xFFFFFFFE},
      {0xFFFFFFFF, 0xFFFFFFFF},
      {FourGiB, 0xFFFFFFFF},  // a file of 4 GiB + 8 bytes
      {FourGiB + 36, 0xFFFFFFFF},
      {3 * FourGiB + 5, 0xFFFFFFFF},  // low bits alone would give 5
      {std::numeric_limits<std::int64_t>::max(), 0xFFFFFFFF},
      {-1, 0},
      {-8, 0},  // a file shorter than 8 bytes
      {-44, 0},
      {std::numeric_limits<std::int64_t>::min(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeField(c.difference), c.field) << "difference " << c.difference;
}

}  // namespace
}  // namespace tonerender
