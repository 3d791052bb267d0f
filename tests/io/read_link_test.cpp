#include "io/read_link.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace tonerender {
namespace {

// A target of `length` bytes that names where it was cut: path pieces whose
// letters run on, so no prefix of it equals another.
std::string TargetOfLength(std::size_t length) {
  std::string target = "/";
  for (std::size_t i = 0; target.size() < length; ++i) {
    target += (i % 10 == 9) ? '/' : static_cast<char>('a' + (i * 7) % 26);
  }
  target.back() = 'z';
  return target;
}

class ReadLinkWholeTest : public ::testing::TestWithParam<std::size_t>, public TempDirFixture {};

TEST_P(ReadLinkWholeTest, ReadsTheWholeTarget) {
  const std::string target = TargetOfLength(GetParam());
  ASSERT_EQ(target.size(), GetParam());
  const std::string link = PathOf("render");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << std::strerror(errno);
  const auto read = ReadLinkWhole(link);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), target.size());
  EXPECT_EQ(*read, target);
}

// 255 bytes fill the first buffer and take a second read; 511 and 767 fill the
// second and third in turn. Targets need not exist.
INSTANTIATE_TEST_SUITE_P(Lengths, ReadLinkWholeTest,
                         ::testing::Values(1, 254, 255, 256, 300, 510, 511, 512, 767, 1000, 4095));

class ReadLinkNotALinkTest : public ::testing::Test, public TempDirFixture {};

TEST_F(ReadLinkNotALinkTest, RegularFileDirectoryAndMissingPathGiveNothing) {
  const std::string file = PathOf("render");
  std::ofstream(file) << "not a link";
  EXPECT_FALSE(ReadLinkWhole(file).has_value());
  EXPECT_FALSE(ReadLinkWhole(dir_).has_value());
  EXPECT_FALSE(ReadLinkWhole(PathOf("missing")).has_value());
}

}  // namespace
}  // namespace tonerender
