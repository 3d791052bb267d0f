#include "audio/wav_writer.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include "support/temp_dir.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace tonerender {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The header as it is laid out: RIFF, size, WAVE, "fmt ", 16, PCM, one channel,
// 44100 Hz, 88200 bytes per second, 2 bytes per frame, 16 bits, "data", size.
const Bytes HeaderBytes = {0x52, 0x49, 0x46, 0x46, 0x00, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56,
                           0x45, 0x66, 0x6D, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00,
                           0x01, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x88, 0x58, 0x01, 0x00, 0x02,
                           0x00, 0x10, 0x00, 0x64, 0x61, 0x74, 0x61, 0x00, 0x00, 0x00, 0x00};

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
  Bytes bytes = HeaderBytes;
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

TEST(WavHeaderTemplateTest, IsTheHeaderLayoutWithZeroSizes) {
  EXPECT_EQ(Bytes(WavHeaderTemplate.begin(), WavHeaderTemplate.end()), HeaderBytes);
}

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
  WavWriter writer;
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
  WavWriter writer;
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

// Spans shorter than half the buffer are gathered in it; longer ones go to the
// file directly. Single samples between the spans shift where each span starts.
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

  WavWriter single;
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
  WavWriter writer;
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
  WavWriter writer;
  const auto error = writer.Open(path);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->error_number, ENOENT);
  EXPECT_EQ(error->path, path);
  ExpectInert(writer, ENOENT);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// A render abandoned for a failure outside the writer (memory running out).
class WavAbandonTest : public ::testing::Test, public WavFileTest {};

TEST_F(WavAbandonTest, FileCreatedAndNeverWrittenIsRemovedAgain) {
  const std::string path = PathOf("sound.wav");
  WavWriter writer;
  ASSERT_FALSE(writer.Open(path).has_value());
  writer.WriteHeader();  // still pending: nothing has reached the file
  writer.Abandon(ENOMEM);
  const auto finished = writer.Finish();
  ASSERT_TRUE(finished.has_value());
  EXPECT_EQ(finished->error_number, ENOMEM);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(WavAbandonTest, OlderFileIsKeptByteForByte) {
  const std::string path = PathOf("sound.wav");
  const Bytes older = OldContent(100);
  WriteBytes(path, older);
  WavWriter writer;
  ASSERT_FALSE(writer.Open(path).has_value());
  writer.WriteHeader();
  writer.Abandon(ENOMEM);
  EXPECT_TRUE(writer.Finish().has_value());
  EXPECT_EQ(ReadBytes(path), older);
}

TEST_F(WavAbandonTest, PartialRenderIsKeptWithZeroSizes) {
  const std::string path = PathOf("sound.wav");
  WavWriter writer(4096);
  ASSERT_FALSE(writer.Open(path).has_value());
  writer.WriteHeader();
  const std::vector<std::int16_t> samples = SomeSamples(5000);  // more than one buffer
  writer.AppendSamples(samples);
  writer.Abandon(ENOMEM);
  EXPECT_TRUE(writer.Finish().has_value());
  const Bytes file = ReadBytes(path);
  ASSERT_GE(file.size(), 44u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 44), HeaderBytes) << "both size fields stay 0";
}

class DevFullTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DevFullTest, FinishReportsENOSPC) {
  WavWriter writer;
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
  WavWriter writer;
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
  WavWriter writer;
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
