#include "audio/wav_writer.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "audio/wav_header.h"
#include "support/temp_dir.h"

namespace tonerender {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The header with both size fields 0, as the writer puts it out first.
const Bytes ZeroSizeHeader = [] {
  const auto bytes = HeaderBytes(WavHeader{});
  return Bytes(bytes.begin(), bytes.end());
}();

// The buffer of the tests that do not vary it: the reference build's.
constexpr std::size_t BufferSize = 4096;

std::uint32_t U32At(const Bytes& bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

void PutU32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + static_cast<std::size_t>(i)] = (value >> (8 * i)) & 0xFF;
}

// The whole file that n samples give: header with both sizes, then the samples.
Bytes ExpectedFile(const std::vector<std::int16_t>& samples) {
  Bytes bytes = ZeroSizeHeader;
  for (const std::int16_t sample : samples) {
    const auto bits = static_cast<std::uint16_t>(sample);
    bytes.push_back(bits & 0xFF);
    bytes.push_back(bits >> 8);
  }
  PutU32(bytes, 4, static_cast<std::uint32_t>(bytes.size() - 8));
  PutU32(bytes, 40, static_cast<std::uint32_t>(bytes.size() - 44));
  return bytes;
}

// Samples that differ from their neighbours in both bytes, negative ones included.
std::vector<std::int16_t> SomeSamples(std::size_t count) {
  std::vector<std::int16_t> samples;
  for (std::size_t k = 0; k < count; ++k) {
    samples.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(k * 40503u + 12345u)));
  }
  return samples;
}

class WavFileTest : public TempDirFixture {
 protected:
  static Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    ASSERT_TRUE(out) << "writing " << path;
  }
  // An older file whose every byte differs from what the writer puts there.
  static Bytes OldContent(std::size_t length) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 13));
    return bytes;
  }
};

struct LayoutCase {
  const char* name;
  long old_length;  // bytes of a file already at the path, or -1 for none
  std::size_t samples;
  std::size_t length;  // of the finished file
  std::uint32_t riff_size;
  std::uint32_t data_size;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class WavLayoutTest : public ::testing::TestWithParam<LayoutCase>, public WavFileTest {};

TEST_P(WavLayoutTest, FileHoldsHeaderSizesAndSamples) {
  const LayoutCase& c = GetParam();
  const std::string path = PathOf("sound.wav");
  struct stat before {};
  if (c.old_length >= 0) {
    WriteBytes(path, OldContent(static_cast<std::size_t>(c.old_length)));
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
  }
  const std::vector<std::int16_t> samples = SomeSamples(c.samples);
  WavWriter writer(BufferSize);
  ASSERT_FALSE(writer.Open(path).has_value());
  writer.WriteHeader();
  for (const std::int16_t sample : samples) writer.AppendSample(sample);
  const auto error = writer.Finish();
  EXPECT_FALSE(error.has_value()) << error->Message();

  const Bytes file = ReadBytes(path);
  ASSERT_EQ(file.size(), c.length);
  EXPECT_EQ(U32At(file, 4), c.riff_size);
  EXPECT_EQ(U32At(file, 40), c.data_size);
  EXPECT_TRUE(file == ExpectedFile(samples)) << "the file's bytes differ";
  if (c.old_length >= 0) {
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "an existing file is written in place";
  }
}

// A longer older file is cut behind the last sample, so that its old tail never
// counts as sound (the sizes are those of this render alone).
INSTANTIATE_TEST_SUITE_P(Files, WavLayoutTest,
                         ::testing::Values(LayoutCase{"NewNoSamples", -1, 0, 44, 36, 0},
                                           LayoutCase{"NewTenSamples", -1, 10, 64, 0x38, 0x14},
                                           LayoutCase{"NewMoreThanOneBuffer", -1, 5000, 10044, 10036, 10000},
                                           LayoutCase{"OlderLonger", 100, 10, 64, 56, 20},
                                           LayoutCase{"OlderLongerNoSamples", 100, 0, 44, 36, 0},
                                           LayoutCase{"OlderMuchLonger", 50000, 5000, 10044, 10036, 10000},
                                           LayoutCase{"OlderOddLength", 101, 10, 64, 56, 20},
                                           LayoutCase{"OlderSameLength", 64, 10, 64, 56, 20},
                                           LayoutCase{"OlderShorter", 50, 10, 64, 56, 20},
                                           LayoutCase{"OlderShorterThanHeader", 10, 10, 64, 56, 20},
                                           LayoutCase{"OlderEmpty", 0, 10, 64, 56, 20}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

class WavSampleBytesTest : public ::testing::Test, public WavFileTest {};

TEST_F(WavSampleBytesTest, TwosComplementLeastSignificantByteFirst) {
  struct Case {
    std::int16_t value;
    std::uint8_t low, high;
  };
  const Case cases[] = {{-1, 0xFF, 0xFF}, {32767, 0xFF, 0x7F},  {-32768, 0x00, 0x80}, {1, 0x01, 0x00},
                        {0, 0x00, 0x00},  {0x1234, 0x34, 0x12}, {-2, 0xFE, 0xFF},     {256, 0x00, 0x01}};
  const std::string path = PathOf("sound.wav");
  WavWriter writer(BufferSize);
  ASSERT_FALSE(writer.Open(path).has_value());
  writer.WriteHeader();
  for (const Case& c : cases) writer.AppendSample(c.value);
  ASSERT_FALSE(writer.Finish().has_value());
  const Bytes file = ReadBytes(path);
  ASSERT_EQ(file.size(), 44 + 2 * std::size(cases));
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    EXPECT_EQ(file[44 + 2 * k], cases[k].low) << "sample " << cases[k].value;
    EXPECT_EQ(file[45 + 2 * k], cases[k].high) << "sample " << cases[k].value;
  }
}

// Spans of every length, shorter and longer than the buffer, are gathered in
// it. Single samples between the spans shift where each span starts.
const std::size_t SpanLengths[] = {1, 3, 0, 1000, 2047, 2048, 2049, 1, 5000, 30000, 7, 4096, 2};

class AppendSamplesTest : public ::testing::TestWithParam<std::tuple<std::size_t, bool>>,
                          public WavFileTest {};

TEST_P(AppendSamplesTest, SameFileAsAppendingOneByOne) {
  const auto [buffer_size, older_file] = GetParam();
  std::size_t total = 0;
  for (const std::size_t length : SpanLengths) total += length + 1;
  const std::vector<std::int16_t> samples = SomeSamples(total);
  const std::string by_span = PathOf("spans.wav");
  const std::string by_sample = PathOf("single.wav");
  if (older_file) {
    WriteBytes(by_span, OldContent(3 * total));
    WriteBytes(by_sample, OldContent(3 * total));
  }

  WavWriter spans(buffer_size);
  ASSERT_FALSE(spans.Open(by_span).has_value());
  spans.WriteHeader();
  std::size_t at = 0;
  for (const std::size_t length : SpanLengths) {
    spans.AppendSamples(std::span(samples).subspan(at, length));
    spans.AppendSample(samples[at + length]);
    at += length + 1;
  }
  ASSERT_FALSE(spans.Finish().has_value());

  WavWriter single(BufferSize);
  ASSERT_FALSE(single.Open(by_sample).has_value());
  single.WriteHeader();
  for (const std::int16_t sample : samples) single.AppendSample(sample);
  ASSERT_FALSE(single.Finish().has_value());

  const Bytes span_file = ReadBytes(by_span);
  const Bytes sample_file = ReadBytes(by_sample);
  ASSERT_EQ(span_file.size(), 44 + 2 * total);
  EXPECT_TRUE(span_file == sample_file) << "the two files differ";
  EXPECT_TRUE(span_file == ExpectedFile(samples)) << "the files are not header, sizes and samples";
}

INSTANTIATE_TEST_SUITE_P(BufferSizes, AppendSamplesTest,
                         ::testing::Combine(::testing::Values(8, 4096, 4097, 8192, 65536, 1 << 20),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<std::size_t, bool>>& info) {
                           return "Buffer" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "OverOlderFile" : "NewFile");
                         });

// Runs held for writev: long ones go out uncopied, in one system call with
// the buffered bytes between them, short ones through the buffer. Single
// samples between them put a buffered stretch before nearly every held run,
// and 1500 runs take more than one writev (IOV_MAX pieces each).
struct HeldRunCase {
  const char* name;
  std::vector<std::size_t> lengths;  // of the runs, each followed by one single sample
  bool older_file;
};

class AppendRunTest : public ::testing::TestWithParam<HeldRunCase>, public WavFileTest {};

TEST_P(AppendRunTest, SameFileAsAppendingOneByOne) {
  const HeldRunCase& param = GetParam();
  std::size_t total = 0;
  for (const std::size_t length : param.lengths) total += length + 1;
  const std::vector<std::int16_t> samples = SomeSamples(total);
  const std::string path = PathOf("runs.wav");
  if (param.older_file) WriteBytes(path, OldContent(3 * total));

  WavWriter writer(std::size_t{1} << 18);
  ASSERT_FALSE(writer.Open(path).has_value());
  writer.WriteHeader();
  std::size_t at = 0;
  for (const std::size_t length : param.lengths) {
    writer.AppendRun(std::span(samples).subspan(at, length));
    writer.AppendSample(samples[at + length]);
    at += length + 1;
  }
  writer.WriteRuns();
  const auto error = writer.Finish();
  ASSERT_FALSE(error.has_value()) << error->Message();

  // An older file's tail is cut off behind the last sample.
  const Bytes file = ReadBytes(path);
  ASSERT_EQ(file.size(), 44 + 2 * total);
  EXPECT_TRUE(file == ExpectedFile(samples)) << "the file is not header, sizes and samples";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, AppendRunTest,
    ::testing::Values(HeldRunCase{"Mixed", {1, 2047, 2048, 0, 5000, 3, 30000, 2048, 2049}, false},
                      HeldRunCase{"MixedOverOlderFile", {2048, 1, 70000, 2047, 2048}, true},
                      HeldRunCase{"MoreThanOneWritev", std::vector<std::size_t>(1500, 2048), false}),
    [](const ::testing::TestParamInfo<HeldRunCase>& info) { return std::string(info.param.name); });

class WavOpenErrorTest : public ::testing::Test, public WavFileTest {
 protected:
  // Every later call does nothing and Finish hands back the failure to open.
  static void ExpectInert(WavWriter& writer, int error_number) {
    EXPECT_TRUE(writer.failed());
    writer.WriteHeader();
    writer.AppendSample(1);
    const std::vector<std::int16_t> samples = SomeSamples(5000);
    writer.AppendSamples(samples);
    const auto finished = writer.Finish();
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(finished->error_number, error_number);
  }
};

TEST_F(WavOpenErrorTest, DirectoryAtThePathIsEISDIRAndStaysEmpty) {
  const std::string path = PathOf("sound.wav");
  ASSERT_TRUE(std::filesystem::create_directory(path));
  WavWriter writer(BufferSize);
  const auto error = writer.Open(path);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->error_number, EISDIR);
  EXPECT_EQ(error->path, path);
  ExpectInert(writer, EISDIR);
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_TRUE(std::filesystem::is_empty(path));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()),
            1)
      << "nothing is created beside it";
}

TEST_F(WavOpenErrorTest, MissingDirectoryIsENOENTAndCreatesNothing) {
  const std::string path = PathOf("missing/sound.wav");
  WavWriter writer(BufferSize);
  const auto error = writer.Open(path);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->error_number, ENOENT);
  EXPECT_EQ(error->path, path);
  ExpectInert(writer, ENOENT);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// A writer dropped before Finish, as when memory runs out part-way.
class WavDroppedTest : public ::testing::Test, public WavFileTest {};

TEST_F(WavDroppedTest, FileCreatedAndNeverWrittenIsRemovedAgain) {
  const std::string path = PathOf("sound.wav");
  {
    WavWriter writer(BufferSize);
    ASSERT_FALSE(writer.Open(path).has_value());
    writer.WriteHeader();  // still pending: nothing has reached the file
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(WavDroppedTest, OlderFileIsKeptByteForByte) {
  const std::string path = PathOf("sound.wav");
  const Bytes older = OldContent(100);
  WriteBytes(path, older);
  {
    WavWriter writer(BufferSize);
    ASSERT_FALSE(writer.Open(path).has_value());
    writer.WriteHeader();
  }
  EXPECT_EQ(ReadBytes(path), older);
}

TEST_F(WavDroppedTest, PartialRenderIsKeptWithZeroSizes) {
  const std::string path = PathOf("sound.wav");
  {
    WavWriter writer(BufferSize);
    ASSERT_FALSE(writer.Open(path).has_value());
    writer.WriteHeader();
    const std::vector<std::int16_t> samples = SomeSamples(5000);  // more than one buffer
    writer.AppendSamples(samples);
  }
  const Bytes file = ReadBytes(path);
  ASSERT_GE(file.size(), 44u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 44), ZeroSizeHeader) << "both size fields stay 0";
}

// The writer created the file, then another file took its name: that one is
// not the writer's to remove.
TEST_F(WavDroppedTest, FileThatTookThePathMeanwhileStays) {
  const std::string path = PathOf("sound.wav");
  const Bytes other = OldContent(64);
  WriteBytes(PathOf("other.wav"), other);
  {
    WavWriter writer(BufferSize);
    ASSERT_FALSE(writer.Open(path).has_value());
    ASSERT_EQ(::rename(PathOf("other.wav").c_str(), path.c_str()), 0) << std::strerror(errno);
  }
  EXPECT_EQ(ReadBytes(path), other);
}

// A symbolic link that leads nowhere: the file is made at its end, as a
// shell's ">" makes it, and only that file is ever removed again.
struct DanglingLinkCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> links;  // link name, target, made in order
  const char* made;                                        // where the file lands
};

void PrintTo(const DanglingLinkCase& c, std::ostream* os) { *os << c.name; }

class DanglingLinkTest : public ::testing::TestWithParam<DanglingLinkCase>, public WavFileTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(PathOf("sub"));
    for (const auto& [link, target] : GetParam().links) {
      std::string to = target;
      if (to.starts_with("DIR/")) to.replace(0, 3, dir_);
      ASSERT_EQ(::symlink(to.c_str(), PathOf(link).c_str()), 0) << link;
    }
  }
};

TEST_P(DanglingLinkTest, FinishedRenderLandsAtTheEndOfTheLinks) {
  const std::vector<std::int16_t> samples = SomeSamples(10);
  WavWriter writer(BufferSize);
  ASSERT_FALSE(writer.Open(PathOf("sound.wav")).has_value());
  writer.WriteHeader();
  for (const std::int16_t sample : samples) writer.AppendSample(sample);
  ASSERT_FALSE(writer.Finish().has_value());
  EXPECT_TRUE(ReadBytes(PathOf(GetParam().made)) == ExpectedFile(samples));
  EXPECT_TRUE(std::filesystem::is_symlink(PathOf("sound.wav")));
}

TEST_P(DanglingLinkTest, FailureRemovesTheMadeFileAndKeepsTheLinks) {
  {
    WavWriter writer(BufferSize);
    ASSERT_FALSE(writer.Open(PathOf("sound.wav")).has_value());
    ASSERT_TRUE(std::filesystem::exists(PathOf(GetParam().made)));
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(PathOf(GetParam().made))));
  for (const auto& [link, target] : GetParam().links) EXPECT_TRUE(std::filesystem::is_symlink(PathOf(link)));
}

INSTANTIATE_TEST_SUITE_P(
    Links, DanglingLinkTest,
    ::testing::Values(
        DanglingLinkCase{"Relative", {{"sound.wav", "render.wav"}}, "render.wav"},
        DanglingLinkCase{"Absolute", {{"sound.wav", "DIR/sub/render.wav"}}, "sub/render.wav"},
        DanglingLinkCase{"RelativeFromTheLinksDirectory",
                         {{"sub/link.wav", "../render.wav"}, {"sound.wav", "sub/link.wav"}},
                         "render.wav"},
        DanglingLinkCase{"Chain",
                         {{"sound.wav", "one.wav"}, {"one.wav", "sub/two.wav"}, {"sub/two.wav", "three.wav"}},
                         "sub/three.wav"}),
    [](const ::testing::TestParamInfo<DanglingLinkCase>& info) { return info.param.name; });

TEST_F(WavOpenErrorTest, LinkLoopIsELOOPAndCreatesNothing) {
  ASSERT_EQ(::symlink("b.wav", PathOf("sound.wav").c_str()), 0);
  ASSERT_EQ(::symlink("sound.wav", PathOf("b.wav").c_str()), 0);
  WavWriter writer(BufferSize);
  const auto error = writer.Open(PathOf("sound.wav"));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->error_number, ELOOP);
  ExpectInert(writer, ELOOP);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()),
            2);
}

TEST_F(WavOpenErrorTest, LinkIntoAMissingDirectoryIsENOENTAndCreatesNothing) {
  ASSERT_EQ(::symlink("missing/render.wav", PathOf("sound.wav").c_str()), 0);
  WavWriter writer(BufferSize);
  const auto error = writer.Open(PathOf("sound.wav"));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->error_number, ENOENT);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()),
            1);
}

// One writer at a time per file: a second one waits for the lock.
class WavLockTest : public ::testing::Test, public WavFileTest {
 protected:
  // Waits until a lock request of this process is blocked, as /proc/locks
  // shows it ("N: -> FLOCK ... PID ..."); false after ten seconds.
  static bool SomeLockRequestIsBlocked() {
    std::string pid = std::to_string(::getpid());
    pid.insert(pid.begin(), ' ');
    pid.push_back(' ');
    for (int i = 0; i < 10000; ++i) {
      std::ifstream locks("/proc/locks");
      for (std::string line; std::getline(locks, line);) {
        if (line.find("-> FLOCK") != std::string::npos && line.find(pid) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // Renders `samples` through a second writer on a thread of its own.
  std::thread SecondWriter(std::vector<std::int16_t> samples, std::atomic<bool>& opened) {
    return std::thread([this, samples, &opened] {
      WavWriter writer(BufferSize);
      const auto error = writer.Open(PathOf("sound.wav"));
      opened = true;
      ASSERT_FALSE(error.has_value()) << error->Message();
      writer.WriteHeader();
      for (const std::int16_t sample : samples) writer.AppendSample(sample);
      ASSERT_FALSE(writer.Finish().has_value());
    });
  }
};

TEST_F(WavLockTest, SecondWriterWaitsAndWritesTheWholeFileAfterTheFirst) {
  const std::vector<std::int16_t> first = SomeSamples(5000);
  const std::vector<std::int16_t> second = SomeSamples(10);
  WavWriter writer(BufferSize);
  ASSERT_FALSE(writer.Open(PathOf("sound.wav")).has_value());
  std::atomic<bool> opened{false};
  std::thread other = SecondWriter(second, opened);
  ASSERT_TRUE(SomeLockRequestIsBlocked());
  writer.WriteHeader();
  for (const std::int16_t sample : first) writer.AppendSample(sample);
  EXPECT_FALSE(opened) << "the second writer went ahead while the first held the lock";
  ASSERT_FALSE(writer.Finish().has_value());
  other.join();
  EXPECT_TRUE(ReadBytes(PathOf("sound.wav")) == ExpectedFile(second));
}

// The first writer created the file and failed before writing to it: it
// removes its file, and the waiting writer, finding the path no longer names
// the file it locked, opens again and makes a new one.
TEST_F(WavLockTest, WaitingWriterOpensAgainWhenTheHolderRemovedItsFile) {
  const std::vector<std::int16_t> second = SomeSamples(10);
  std::atomic<bool> opened{false};
  std::thread other;
  {
    WavWriter writer(BufferSize);
    ASSERT_FALSE(writer.Open(PathOf("sound.wav")).has_value());
    other = SecondWriter(second, opened);
    ASSERT_TRUE(SomeLockRequestIsBlocked());
  }
  other.join();
  EXPECT_TRUE(ReadBytes(PathOf("sound.wav")) == ExpectedFile(second));
}

class DevFullTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DevFullTest, FinishReportsENOSPC) {
  WavWriter writer(BufferSize);
  ASSERT_FALSE(writer.Open("/dev/full").has_value());
  writer.WriteHeader();
  for (const std::int16_t sample : SomeSamples(GetParam())) writer.AppendSample(sample);
  const auto error = writer.Finish();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->error_number, ENOSPC);
  EXPECT_EQ(error->path, "/dev/full");
  EXPECT_TRUE(writer.failed());
}

// With few samples nothing reaches the device before Finish; with many the
// buffer is written out, and fails, on the way.
INSTANTIATE_TEST_SUITE_P(Samples, DevFullTest, ::testing::Values(0, 10, 10000));

TEST(DevNullTest, WritesWithoutErrorAndLeavesTheDeviceAlone) {
  WavWriter writer(BufferSize);
  ASSERT_FALSE(writer.Open("/dev/null").has_value());
  writer.WriteHeader();
  const std::vector<std::int16_t> samples = SomeSamples(10000);
  for (const std::int16_t sample : samples) writer.AppendSample(sample);
  writer.AppendSamples(samples);
  const auto error = writer.Finish();
  EXPECT_FALSE(error.has_value()) << error->Message();
  EXPECT_FALSE(writer.failed());
  struct stat info {};
  ASSERT_EQ(::stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

class CreatedModeTest : public ::testing::TestWithParam<std::tuple<mode_t, mode_t>>, public WavFileTest {};

TEST_P(CreatedModeTest, NewFileIsReadWriteForAllLessTheUmask) {
  const auto [mask, expected] = GetParam();
  const std::string path = PathOf("sound.wav");
  const mode_t saved = ::umask(mask);
  WavWriter writer(BufferSize);
  const auto error = writer.Open(path);
  ::umask(saved);
  ASSERT_FALSE(error.has_value());
  ASSERT_FALSE(writer.Finish().has_value());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, expected);
}

INSTANTIATE_TEST_SUITE_P(Umasks, CreatedModeTest,
                         ::testing::Values(std::make_tuple(mode_t{022}, mode_t{0644}),
                                           std::make_tuple(mode_t{077}, mode_t{0600}),
                                           std::make_tuple(mode_t{0}, mode_t{0666})));

}  // namespace
}  // namespace tonerender
