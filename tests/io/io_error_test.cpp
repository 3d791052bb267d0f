#include "io/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace tonerender {
namespace {

TEST(IoErrorTest, MessageShowsEveryControlCharacterOfThePathAndTheBackslashUnambiguously) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view text;
    std::string_view shown;
  } cases[] = {
      {"/opt/tones/bin/sound.wav", "/opt/tones/bin/sound.wav"},
      {"line\nbreak", "line\\nbreak"},
      {"tab\there\rand", "tab\\there\\rand"},
      {"back\\slash", "back\\\\slash"},
      {"back\\nslash", "back\\\\nslash"},  // not a line break: stays told apart from one
      {"\x1b[31mred", "\\x1B[31mred"},
      {"nul\0byte"sv, "nul\\x00byte"},
      {"\x01\x1f\x7f", "\\x01\\x1F\\x7F"},
      {"t\xC3\xB6ne \xE2\x99\xAA", "t\xC3\xB6ne \xE2\x99\xAA"},  // UTF-8 reads as itself
      {"c1 \xC2\x9B"
       "2J",
       "c1 \\xC2\\x9B2J"},         // U+009B, a terminal's CSI
      {"\xC2\xA0", "\xC2\xA0"},    // U+00A0 is no control
      {"lone \x9B", "lone \x9B"},  // not UTF-8: left as it is
      {"end \xC2", "end \xC2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ((IoError{std::string(c.text), EIO}.Message()), std::string(c.shown) + ": Input/output error")
        << c.shown;
  }
}

TEST(IoErrorTest, MessageNamesThePathWhenThereIsOne) {
  EXPECT_EQ((IoError{"a\nb/sound.wav", ENOSPC}.Message()), "a\\nb/sound.wav: No space left on device");
  EXPECT_EQ((IoError{"", ENOMEM}.Message()), "Cannot allocate memory");
}

TEST(IoErrorTest, PrintWritesTheMessageAsOneLineHoweverLong) {
  std::string long_path(5000, 'd');
  long_path.append("\n/sound.wav");
  const IoError error{long_path, EACCES};
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  error.Print(out, "tonerender: ");
  std::rewind(out);
  std::string printed;
  for (int c; (c = std::fgetc(out)) != EOF;) printed.push_back(static_cast<char>(c));
  std::fclose(out);
  EXPECT_EQ(printed, "tonerender: " + error.Message() + "\n");
}

}  // namespace
}  // namespace tonerender
