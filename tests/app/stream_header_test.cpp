// A stream's header carries its sizes from the plan before the first sample:
// worked out here for streams above 4 GiB without writing them.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "audio/wav_header.h"
#include "audio/wav_writer.h"
#include "io/stream_sink.h"
#include "render/tone_plan.h"
#include "score/token_meanings.h"
#include "support/wav_bytes.h"

namespace tonerender {
namespace {

using wav_bytes::U32At;

// The header a stream of `sample_count` samples starts with, as the writer
// sends it down a pipe. Only the header is written: Finish then reports the
// samples that never came.
std::array<std::uint8_t, HeaderSize> StreamHeader(std::uint64_t sample_count) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  StreamSink sink(UniqueFd(fds[1]), "pipe");
  WavWriter writer(sink, 4096);
  writer.WriteHeader(sample_count);
  const std::optional<IoError> error = writer.Finish();
  EXPECT_EQ(error.has_value(), sample_count != 0);
  if (error) {
    EXPECT_EQ(error->error_number, EIO);
  }
  std::array<std::uint8_t, HeaderSize> header{};
  EXPECT_EQ(::read(fds[0], header.data(), header.size()), static_cast<ssize_t>(header.size()));
  ::close(fds[0]);
  return header;
}

TEST(StreamHeaderTest, SizesComeFromThePlanAndSaturateAbove4GiB) {
  const struct {
    const char* name;
    std::uint64_t samples;
    std::uint32_t riff_size;
    std::uint32_t data_size;
  } cases[] = {
      {"empty", 0, 36, 0},
      {"typical", 44102, 36 + 88204, 88204},
      // The largest stream whose sizes still fit: file length - 8 = 2^32 - 1 - 1.
      // The file's length - 8 fits up to 2^32 - 1; the length - 44 a little further.
      {"the largest stream whose sizes fit", 2147483629, 0xFFFFFFFEu, 0xFFFFFFDAu},
      {"one sample more: the RIFF size saturates", 2147483630, 0xFFFFFFFFu, 0xFFFFFFDCu},
      {"4 GiB of samples", std::uint64_t{1} << 31, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"an hour times a thousand", 44100ull * 3600 * 1000, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto header = StreamHeader(c.samples);
    EXPECT_EQ(U32At(header, RiffSizeOffset), c.riff_size);
    EXPECT_EQ(U32At(header, DataSizeOffset), c.data_size);
    EXPECT_EQ(header[0], 'R');
    EXPECT_EQ(header[36], 'd');
  }
}

TEST(StreamHeaderTest, ThePlanCountsEverySampleOfAScoreAbove4GiB) {
  // T1: every A2 lasts 4 s, 176401 samples; 12200 of them are past 2^31 samples.
  std::u16string score = u"T1";
  for (int i = 0; i < 12200; ++i) score += u",A2";
  score += u",L16,C3";  // one tone of another duration: 11026 samples
  const TonePlan plan = PlanTones(score);
  EXPECT_EQ(PlanSampleCount(plan), 12200ull * 176401 + 11026);
  EXPECT_GT(HeaderSize + 2 * PlanSampleCount(plan), 0xFFFFFFFFull);
}

}  // namespace
}  // namespace tonerender
