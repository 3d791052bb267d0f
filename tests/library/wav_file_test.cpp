// The header the library puts before the samples: the program's header with
// both size fields as the program fills them, saturated past 4 GiB.

#include "library/wav_file.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "library/library_fixture.h"

namespace tonerender {
namespace {

std::uint32_t U32At(const std::array<std::uint8_t, WavFileHeaderSize>& header, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = (value << 8) | header[offset + i];
  return value;
}

TEST(WavFileHeaderTest, IsTheProgramsHeaderForTheSameLength) {
  const std::vector<std::uint8_t> wav = library_test::ProgramWav("T2,L4,A2,P");
  const auto header = WavFileHeader(wav.size());
  EXPECT_TRUE(std::equal(header.begin(), header.end(), wav.begin()));
}

TEST(WavFileHeaderTest, SizeFieldsSaturateAsTheProgramsDo) {
  struct Case {
    std::uint64_t file_length;
    std::uint32_t riff_size;  // offset 4: length - 8
    std::uint32_t data_size;  // offset 40: length - 44
  };
  const Case cases[] = {
      {44, 36, 0},
      {88248, 88240, 88204},
      {0xFFFFFFFFull + 8, 0xFFFFFFFF, 0xFFFFFFFF - 36},  // the largest exact RIFF size
      {0xFFFFFFFFull + 9, 0xFFFFFFFF, 0xFFFFFFFF - 35},
      {0xFFFFFFFFull + 44, 0xFFFFFFFF, 0xFFFFFFFF},
      {std::uint64_t{1} << 40, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_length);
    const auto header = WavFileHeader(c.file_length);
    EXPECT_EQ(U32At(header, 4), c.riff_size);
    EXPECT_EQ(U32At(header, 40), c.data_size);
  }
}

}  // namespace
}  // namespace tonerender
