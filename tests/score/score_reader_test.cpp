#include "score/score_reader.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>
#include "support/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "score/utf8_decoder.h"

namespace tonerender {
namespace {

// A fresh directory per test, removed with everything in it afterwards.
class TempDirTest : public TempDirFixture {
 protected:
  std::string WriteFile(const std::string& name, const std::string& bytes) const {
    const std::string path = PathOf(name);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    EXPECT_TRUE(out) << "writing " << path;
    return path;
  }
};

struct LineCase {
  const char* name;
  std::string file;  // the whole file's bytes
  Text line;         // the decoded first line
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class FirstLineTest : public ::testing::TestWithParam<LineCase>, public TempDirTest {};

TEST_P(FirstLineTest, ReadScoreLineTakesTheFirstLineOfTheFile) {
  const LineCase& c = GetParam();
  const std::string path = WriteFile("notes.txt", c.file);
  const ScoreRead read = ReadScoreLine(path);
  EXPECT_FALSE(read.error.has_value()) << read.error->Message();
  EXPECT_EQ(read.line, c.line);
}

TEST_P(FirstLineTest, FirstLineOfTheBytesDecodesTheSame) {
  const LineCase& c = GetParam();
  EXPECT_EQ(DecodeUtf8Line(FirstLine(c.file)), c.line);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Files, FirstLineTest,
    ::testing::Values(
        LineCase{"EmptyFile", "", u""}, LineCase{"NoLineEnd", "C4,D4", u"C4,D4"},
        LineCase{"CrLf", "C4,D4\r\nE4,F4", u"C4,D4"}, LineCase{"LoneCr", "C4,D4\rE4,F4", u"C4,D4"},
        LineCase{"LoneLf", "C4,D4\nE4,F4", u"C4,D4"}, LineCase{"LfCr", "C4,D4\n\rE4,F4", u"C4,D4"},
        LineCase{"Nul", "C4\0,D4"s, u"C4"}, LineCase{"FirstByteCr", "\rC4", u""},
        LineCase{"FirstByteLf", "\nC4", u""}, LineCase{"FirstByteNul", "\0C4"s, u""},
        LineCase{"TrailingLineEnd", "C4,\n", u"C4,"}, LineCase{"BlanksKept", " C4,C4 \n", u" C4,C4 "},
        LineCase{"ByteOrderMarkKept", "\xEF\xBB\xBFT2,C4\n", u"\uFEFFT2,C4"},
        LineCase{"StrayContinuationCutsLine", "C4\x80,D4\n", u"C4"},
        // The line ends before decoding: a line end never serves as a continuation byte.
        LineCase{"OpenerBeforeLineEnd", "A\xC3\nB", Text{'A', 0x0003}},
        LineCase{"MultibyteBeforeCrLf", "\xE2\x82\xAC\xF0\x9F\x8E\xB5\r\n", u"\u20AC\U0001F3B5"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// One long first line: its bytes and units are built side by side.
struct LongLine {
  std::string bytes;
  Text units;
  void Add(const std::string& sequence, const Text& unit, std::size_t times) {
    for (std::size_t i = 0; i < times; ++i) {
      bytes += sequence;
      units += unit;
    }
  }
};

struct LongLineCase {
  std::string name;
  std::string file;
  Text line;
};

constexpr std::size_t Chunk = 1 << 16;  // the reader's read size

LongLineCase Repeated(const std::string& name, std::size_t ascii_prefix, const std::string& sequence,
                      const Text& unit, std::size_t total_bytes, const std::string& after) {
  LongLine line;
  line.Add("a", u"a", ascii_prefix);
  line.Add(sequence, unit, (total_bytes - ascii_prefix) / sequence.size());
  return {name, line.bytes + after, line.units};
}

std::vector<LongLineCase> LongLineCases() {
  std::vector<LongLineCase> cases;
  cases.push_back(Repeated("Ascii3x4096", 0, "b", u"b", 3 * 4096, "\nsecond line"));
  cases.push_back(Repeated("Ascii16x4096", 0, "b", u"b", 16 * 4096, "\r\nsecond line"));
  cases.push_back(Repeated("AsciiOneChunkLess1", 0, "b", u"b", Chunk - 1, "\nsecond line"));
  cases.push_back(Repeated("AsciiTwoChunksPlus1NoLineEnd", 0, "b", u"b", 2 * Chunk + 1, ""));
  // Prefixes shift the chunk boundaries through every position of a sequence.
  for (std::size_t prefix = 0; prefix < 2; ++prefix) {
    cases.push_back(Repeated("TwoByteShift" + std::to_string(prefix), prefix, "\xC3\xA9", u"\u00E9",
                             3 * Chunk + 7, "\nsecond line"));
  }
  for (std::size_t prefix = 0; prefix < 3; ++prefix) {
    cases.push_back(Repeated("ThreeByteShift" + std::to_string(prefix), prefix, "\xE2\x82\xAC", u"\u20AC",
                             3 * Chunk + 7, "\r\nsecond line"));
  }
  for (std::size_t prefix = 0; prefix < 4; ++prefix) {
    cases.push_back(Repeated("FourByteShift" + std::to_string(prefix), prefix, "\xF0\x9F\x8E\xB5",
                             u"\U0001F3B5", 3 * Chunk + 7, ""));
  }
  {
    // The line end is the first byte of the second chunk, or the last of the first.
    LongLine line;
    line.Add("c", u"c", Chunk);
    cases.push_back({"LineEndStartsSecondChunk", line.bytes + "\nsecond line", line.units});
    LongLine shorter;
    shorter.Add("c", u"c", Chunk - 1);
    cases.push_back({"LineEndEndsFirstChunk", shorter.bytes + "\rsecond line", shorter.units});
  }
  {
    // A lone opener as the very last byte of the file, read only after a full chunk.
    LongLine line;
    line.Add("d", u"d", Chunk - 1);
    cases.push_back({"OpenerAtEndOfFileAfterFullChunk", line.bytes + "\xC3", line.units + Text{0x0003}});
  }
  {
    // Decoding stops in the second chunk; the rest of the line is dropped.
    LongLine line;
    line.Add("\xE2\x82\xAC", u"\u20AC", 23456);
    cases.push_back({"StopInSecondChunk", line.bytes + "\x80" + std::string(50000, 'e'), line.units});
  }
  return cases;
}

void PrintTo(const LongLineCase& c, std::ostream* os) { *os << c.name; }

class LongLineTest : public ::testing::TestWithParam<LongLineCase>, public TempDirTest {};

TEST_P(LongLineTest, ReadWhole) {
  const LongLineCase& c = GetParam();
  const std::string path = WriteFile("notes.txt", c.file);
  const ScoreRead read = ReadScoreLine(path);
  EXPECT_FALSE(read.error.has_value()) << read.error->Message();
  ASSERT_EQ(read.line.size(), c.line.size());
  EXPECT_TRUE(read.line == c.line);  // not printed: the texts are long
}

INSTANTIATE_TEST_SUITE_P(Files, LongLineTest, ::testing::ValuesIn(LongLineCases()),
                         [](const ::testing::TestParamInfo<LongLineCase>& info) { return info.param.name; });

class ReadScoreLineErrorTest : public ::testing::Test, public TempDirTest {};

TEST_F(ReadScoreLineErrorTest, MissingFileIsENOENTAndCreatesNothing) {
  const std::string path = PathOf("notes.txt");
  const ScoreRead read = ReadScoreLine(path);
  ASSERT_TRUE(read.error.has_value());
  EXPECT_EQ(read.error->error_number, ENOENT);
  EXPECT_EQ(read.error->path, path);
  EXPECT_EQ(read.line, u"");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ReadScoreLineErrorTest, DirectoryIsEISDIR) {
  const std::string path = PathOf("notes.txt");
  ASSERT_TRUE(std::filesystem::create_directory(path));
  const ScoreRead read = ReadScoreLine(path);
  ASSERT_TRUE(read.error.has_value());
  EXPECT_EQ(read.error->error_number, EISDIR);
  EXPECT_EQ(read.error->path, path);
  EXPECT_EQ(read.line, u"");
}

// What follows the line, asked for on a pipe whose writer is still there:
// only the bytes already come count, and the reader returns without waiting
// for more. The writer lets go after three seconds, so that a reader that
// waits returns late rather than never.
TEST(LookPastLineOnAStream, DecidesFromWhatHasComeWithoutWaiting) {
  const struct {
    const char* name;
    std::string bytes;  // all in the pipe before the read
    Text line;
    bool more;
  } cases[] = {
      {"a line end, the writer working on", "C2\n", u"C2", false},
      {"line ends without end", std::string(60000, '\n'), u"", false},
      {"a later line already there", "C2\nT1,C0", u"C2", true},
      {"a malformed byte stops the line", "C2\xff,A2,T1,C0", u"C2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
    std::atomic<bool> writer_gone{false};
    std::atomic<bool> read_done{false};
    std::thread writer([&] {
      for (int i = 0; i < 300 && !read_done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      writer_gone = true;
      ::close(ends[1]);
    });
    const ScoreRead read = ReadScoreLineFrom(ends[0], "standard input", true);
    read_done = true;
    EXPECT_FALSE(writer_gone) << "the reader waited for the writer";
    writer.join();
    ::close(ends[0]);
    EXPECT_FALSE(read.error.has_value());
    EXPECT_EQ(read.line, c.line);
    EXPECT_EQ(read.more_after_line, c.more);
  }
}

// The bytes of the first line as ReadScoreLineBytes hands them on.
class CollectedBytes final : public LineBytesTaker {
 public:
  void Expect(std::uint64_t bytes) override { expected = bytes; }
  bool Take(std::string_view bytes) override {
    line.append(bytes);
    return true;
  }
  std::string line;
  std::optional<std::uint64_t> expected;
};

constexpr std::size_t ReadChunk = std::size_t{1} << 16;  // the reader's chunk

// Lines whose end, or whose bytes, lie on either side of a chunk's end, read
// from a file and from a pipe written a little at a time: every byte of the
// line comes, in order, and none after it.
class ReadScoreLineBytesTest : public ::testing::Test, public TempDirTest {};

TEST_F(ReadScoreLineBytesTest, HandsOnTheWholeLineFromAFileOrAPipe) {
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"empty", ""},
      {"no line end", "T2,A2"},
      {"line end at a chunk's last byte", std::string(ReadChunk - 1, 'A') + "\nT1,C0"},
      {"line end at the next chunk's first byte", std::string(ReadChunk, 'A') + "\r\nT1,C0"},
      {"a character across a chunk's end", std::string(ReadChunk - 1, ',') + "\xC3\xA9,A2\n,B2"},
      {"a zero ends the line", std::string(3 * ReadChunk, ',') + "A2" + std::string(1, '\0') + "B2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line(FirstLine(c.file));
    CollectedBytes from_file;
    EXPECT_FALSE(ReadScoreLineBytes(WriteFile("notes.txt", c.file), from_file).has_value());
    EXPECT_EQ(from_file.line, line);
    EXPECT_EQ(from_file.expected, c.file.size());

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
      for (std::size_t at = 0; at < c.file.size(); at += 1000) {
        const std::size_t size = std::min<std::size_t>(1000, c.file.size() - at);
        if (::write(ends[1], c.file.data() + at, size) != static_cast<ssize_t>(size)) break;
      }
      ::close(ends[1]);
    });
    CollectedBytes from_pipe;
    EXPECT_FALSE(ReadScoreLineBytesFrom(ends[0], "standard input", from_pipe).has_value());
    ::close(ends[0]);
    writer.join();
    EXPECT_EQ(from_pipe.line, line);
    EXPECT_FALSE(from_pipe.expected.has_value()) << "a pipe has no size to expect";
  }
}

}  // namespace
}  // namespace tonerender
