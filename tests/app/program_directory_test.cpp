#include "app/program_directory.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include "support/temp_dir.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>

namespace tonerender {
namespace {

struct DirectoryCase {
  const char* name;
  std::string_view path;
  std::string_view directory;
};

void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << c.name; }

class DirectoryPartTest : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(DirectoryPartTest, KeepsThePathThroughItsLastSlash) {
  const DirectoryCase& c = GetParam();
  EXPECT_EQ(DirectoryPart(c.path), c.directory);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DirectoryPartTest,
    ::testing::Values(DirectoryCase{"Absolute", "/opt/tones/bin/render", "/opt/tones/bin/"},
                      DirectoryCase{"InRoot", "/render", "/"}, DirectoryCase{"Relative", "./render", "./"},
                      DirectoryCase{"BareName", "render", ""}, DirectoryCase{"Empty", "", ""},
                      DirectoryCase{"OnlySlash", "/", "/"}, DirectoryCase{"TrailingSlash", "a/b/", "a/b/"},
                      DirectoryCase{"DoubleSlash", "a//render", "a//"},
                      DirectoryCase{"LeadingQuoteDropped", "\"/opt/tones/render", "/opt/tones/"},
                      DirectoryCase{"OnlyOneLeadingQuoteDropped", "\"\"/opt/render", "\"/opt/"},
                      DirectoryCase{"ClosingQuoteKept", "\"/opt/render\"", "/opt/"},
                      DirectoryCase{"QuoteInDirectoryKept", "/op\"t/render", "/op\"t/"},
                      DirectoryCase{"QuoteThenNoSlash", "\"render", ""}, DirectoryCase{"OnlyQuote", "\"", ""},
                      DirectoryCase{"QuoteThenSlash", "\"/", "/"},
                      DirectoryCase{"NonAsciiKept", "/t\xC3\xB6ne/render", "/t\xC3\xB6ne/"}),
    [](const ::testing::TestParamInfo<DirectoryCase>& info) { return info.param.name; });

TEST(ProgramDirectoryTest, IsTheDirectoryOfTheRunningExecutable) {
  // The test program itself is the running executable: its directory followed
  // by its own file name must name the same file as /proc/self/exe.
  struct stat self {};
  ASSERT_EQ(::stat("/proc/self/exe", &self), 0) << std::strerror(errno);
  const std::string directory = ProgramDirectory("argv0-is-not-used");
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ(directory.front(), '/');
  EXPECT_EQ(directory.back(), '/');
  const std::string own_name = std::filesystem::path(program_invocation_name).filename().string();
  struct stat beside {};
  ASSERT_EQ(::stat((directory + own_name).c_str(), &beside), 0) << directory + own_name;
  EXPECT_EQ(beside.st_dev, self.st_dev);
  EXPECT_EQ(beside.st_ino, self.st_ino);
  EXPECT_EQ(ProgramDirectory(nullptr), directory);
}

}  // namespace
}  // namespace tonerender
