#include "audio/wav_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "audio/wav_header.h"
#include "io/output_file.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace tonerender {
namespace {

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

// A WAV writer into a file, as the program opens it.
struct FileWav {
  explicit FileWav(std::size_t buffer_size) : writer(file, buffer_size) {}
  std::optional<IoError> Open(const std::string& path) { return file.Open(path); }
  OutputFile file;
  WavWriter writer;
};

class WavFileTest : public TempDirFixture {};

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
    ASSERT_TRUE(WriteBytes(path, OldContent(static_cast<std::size_t>(c.old_length))));
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
  }
  const std::vector<std::int16_t> samples = SomeSamples(c.samples);
  FileWav writer_file(BufferSize);
  WavWriter& writer = writer_file.writer;
  ASSERT_FALSE(writer_file.Open(path).has_value());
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
  FileWav writer_file(BufferSize);
  WavWriter& writer = writer_file.writer;
  ASSERT_FALSE(writer_file.Open(path).has_value());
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
    ASSERT_TRUE(WriteBytes(by_span, OldContent(3 * total)));
    ASSERT_TRUE(WriteBytes(by_sample, OldContent(3 * total)));
  }

  FileWav spans_file(buffer_size);
  WavWriter& spans = spans_file.writer;
  ASSERT_FALSE(spans_file.Open(by_span).has_value());
  spans.WriteHeader();
  std::size_t at = 0;
  for (const std::size_t length : SpanLengths) {
    spans.AppendSamples(std::span(samples).subspan(at, length));
    spans.AppendSample(samples[at + length]);
    at += length + 1;
  }
  ASSERT_FALSE(spans.Finish().has_value());

  FileWav single_file(BufferSize);
  WavWriter& single = single_file.writer;
  ASSERT_FALSE(single_file.Open(by_sample).has_value());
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

  FileWav writer_file(std::size_t{1} << 18);
  WavWriter& writer = writer_file.writer;
  ASSERT_FALSE(writer_file.Open(path).has_value());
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

// A writer dropped before Finish, as when memory runs out part-way.
class WavDroppedTest : public ::testing::Test, public WavFileTest {};

// An older file written in place keeps the part written; a new one never
// appears (io/output_file.h).
TEST_F(WavDroppedTest, PartialRenderIsKeptWithZeroSizes) {
  const std::string path = PathOf("sound.wav");
  ASSERT_TRUE(WriteBytes(path, Bytes(20000, 0x55)));
  {
    FileWav writer_file(BufferSize);
    WavWriter& writer = writer_file.writer;
    ASSERT_FALSE(writer_file.Open(path).has_value());
    writer.WriteHeader();
    const std::vector<std::int16_t> samples = SomeSamples(5000);  // more than one buffer
    writer.AppendSamples(samples);
  }
  const Bytes file = ReadBytes(path);
  ASSERT_GE(file.size(), 44u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 44), ZeroSizeHeader) << "both size fields stay 0";
}

TEST_F(WavDroppedTest, NewFileNeverAppears) {
  const std::string path = PathOf("sound.wav");
  {
    FileWav writer_file(BufferSize);
    WavWriter& writer = writer_file.writer;
    ASSERT_FALSE(writer_file.Open(path).has_value());
    writer.WriteHeader();
    writer.AppendSamples(SomeSamples(5000));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

class DevFullTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DevFullTest, FinishReportsENOSPC) {
  FileWav writer_file(BufferSize);
  WavWriter& writer = writer_file.writer;
  ASSERT_FALSE(writer_file.Open("/dev/full").has_value());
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
  FileWav writer_file(BufferSize);
  WavWriter& writer = writer_file.writer;
  ASSERT_FALSE(writer_file.Open("/dev/null").has_value());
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

// A sink that cannot seek, as a pipe: it keeps what reaches it in order, and
// how it was ended.
class PipeSink final : public ByteSink {
 public:
  int WriteAll(const std::uint8_t* bytes, std::size_t count) override {
    if (ended_) return EBADF;
    bytes_.insert(bytes_.end(), bytes, bytes + count);
    return 0;
  }
  int WriteGathered(iovec* pieces, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i) {
      if (const int error = WriteAll(static_cast<const std::uint8_t*>(pieces[i].iov_base), pieces[i].iov_len))
        return error;
    }
    return 0;
  }
  bool Seekable() const override { return false; }
  int CutAt(std::uint64_t) override { return ESPIPE; }
  int WriteAt(std::uint64_t, const std::uint8_t*, std::size_t) override { return ESPIPE; }
  int Close() override { return End("closed"); }
  void Abandon() override { End("abandoned"); }
  std::string TakeName() override { return "pipe"; }

  const Bytes& bytes() const { return bytes_; }
  const std::string& ending() const { return ending_; }

 private:
  int End(const char* how) {
    if (ended_) return EBADF;
    ended_ = true;
    ending_ = how;
    return 0;
  }
  Bytes bytes_;
  bool ended_ = false;
  std::string ending_ = "open";
};

// Without a seek the sizes go out first, from the count the caller plans;
// runs long enough to go out uncopied take the gathered path.
struct PipeCase {
  const char* name;
  std::optional<std::uint64_t> planned;  // WriteHeader(planned), or WriteHeader() when unset
  std::vector<std::size_t> runs;         // appended with AppendRun, each followed by one single sample
  int error_number;                      // Finish's, 0 for none
  const char* ending;
};

void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.name; }

class PipeTest : public ::testing::TestWithParam<PipeCase> {};

TEST_P(PipeTest, HeaderSizesComeFromThePlan) {
  const PipeCase& c = GetParam();
  std::size_t total = 0;
  for (const std::size_t length : c.runs) total += length + 1;
  const std::vector<std::int16_t> samples = SomeSamples(total);
  PipeSink pipe;
  {
    WavWriter writer(pipe, BufferSize);
    if (c.planned) {
      writer.WriteHeader(*c.planned);
    } else {
      writer.WriteHeader();
    }
    std::size_t at = 0;
    for (const std::size_t length : c.runs) {
      writer.AppendRun(std::span(samples).subspan(at, length));
      writer.AppendSample(samples[at + length]);
      at += length + 1;
    }
    const auto error = writer.Finish();
    EXPECT_EQ(error ? error->error_number : 0, c.error_number);
    if (error) {
      EXPECT_EQ(error->path, "pipe");
    }
  }
  EXPECT_EQ(pipe.ending(), c.ending);
  if (c.error_number == 0) {
    EXPECT_TRUE(pipe.bytes() == ExpectedFile(samples)) << "the stream is not header, sizes and samples";
  }
  if (!c.planned) {
    EXPECT_TRUE(pipe.bytes().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Plans, PipeTest,
    ::testing::Values(PipeCase{"NoSamples", 0, {}, 0, "closed"},
                      PipeCase{
                          "RunsAndSingleSamples", 2 + 3000 + 2049 + 5000, {1, 2999, 2048, 4999}, 0, "closed"},
                      PipeCase{"FewerSamplesThanPlanned", 100, {10}, EIO, "abandoned"},
                      PipeCase{"MoreSamplesThanPlanned", 10, {3000}, EIO, "abandoned"},
                      PipeCase{"SizesLeftToFillIn", std::nullopt, {10}, ESPIPE, "abandoned"}),
    [](const ::testing::TestParamInfo<PipeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tonerender
