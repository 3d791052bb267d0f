// The encoders against a byte sink in memory: how they use a sink that can
// seek and one that cannot, and what a failing sink gets.

#include "encode/sample_encoder.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tonerender {
namespace {

// A file in memory that counts what is done to it. `older` is what stood
// there before the run; a write fails with ENOSPC once `fail_after` bytes
// have gone out.
class MemorySink final : public ByteSink {
 public:
  // The older bytes stay in place and writing starts at offset 0 over them, as in a file opened
  // without truncation.
  MemorySink(bool seekable, std::string older = {}) : seekable_(seekable), bytes_(std::move(older)) {}

  int WriteAll(const std::uint8_t* bytes, std::size_t count) override {
    // A write that would pass the limit is refused whole: with a limit of 2000 and 1000 bytes out,
    // a write of 1500 stores nothing and leaves 1000.
    if (written_ + count > fail_after) return ENOSPC;
    // replace takes at most the characters left after end_, so this overwrites older bytes first
    // and grows the string once they run out.
    bytes_.replace(end_, count, reinterpret_cast<const char*>(bytes), count);
    end_ += count;
    written_ += count;
    return 0;
  }
  // Stops at the first piece that fails; the pieces before it stay written, as each went through
  // WriteAll.
  int WriteGathered(iovec* pieces, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i) {
      if (const int error =
              WriteAll(static_cast<const std::uint8_t*>(pieces[i].iov_base), pieces[i].iov_len)) {
        return error;
      }
    }
    return 0;
  }
  bool Seekable() const override { return seekable_; }
  // Counted before the seekable check, so a refused attempt on a stream shows up in the count too.
  int CutAt(std::uint64_t length) override {
    ++cuts;
    if (!seekable_) return ESPIPE;
    bytes_.resize(length);
    return 0;
  }
  // Patches bytes already written. Neither end_ nor written_ moves, so a patch does not count
  // towards fail_after.
  int WriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) override {
    ++writes_at;
    if (!seekable_) return ESPIPE;
    // Compared with end_, not the string's size, which may still include older bytes past this
    // run's output.
    if (offset + count > end_) return EINVAL;  // never past what this run wrote
    bytes_.replace(offset, count, reinterpret_cast<const char*>(bytes), count);
    return 0;
  }
  int Close() override {
    ++closes;
    return 0;
  }
  void Abandon() override { ++abandons; }
  std::string TakeName() override { return "memory"; }

  const std::string& bytes() const { return bytes_; }

  std::size_t fail_after = SIZE_MAX;
  int cuts = 0;
  int writes_at = 0;
  int closes = 0;
  int abandons = 0;

 private:
  bool seekable_;
  std::string bytes_;
  std::size_t end_ = 0;
  std::size_t written_ = 0;
};

// A repeatable sawtooth between -10000 and 9999, so that two encodes get the same input: sample 20
// is 19540 - 10000 = 9540, and sample 21 wraps to 517 - 10000 = -9483.
std::vector<std::int16_t> Tone(std::size_t count) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::int16_t>((i * 977) % 20000) - 10000;
  return samples;
}

const AudioFormat EncodedFormats[] = {AudioFormat::Flac, AudioFormat::Vorbis, AudioFormat::Opus,
                                      AudioFormat::Mp3, AudioFormat::Aiff};

// The older content is far longer than the new file: 44100 samples are 88200 bytes of 16-bit audio
// against 4194304 older bytes. Without the cut in the encoder, the rest of the x bytes would stay
// behind the new data and the comparison would fail.
TEST(SampleEncoderTest, ASeekableSinkIsCutAtTheEndOverAnOlderLongerFile) {
  const std::vector<std::int16_t> samples = Tone(44100);
  for (const AudioFormat format : EncodedFormats) {
    SCOPED_TRACE(static_cast<int>(format));
    // The same render written afresh and over 4 MB of older bytes.
    MemorySink fresh(true);
    MemorySink over(true, std::string(std::size_t{4} << 20, 'x'));
    for (MemorySink* sink : {&fresh, &over}) {
      // Starts at a value that is not success, so OpenEncoder has to set it to 0 itself.
      int error_number = -1;
      auto encoder = OpenEncoder(format, *sink, samples.size(), error_number);
      ASSERT_NE(encoder, nullptr);
      EXPECT_EQ(error_number, 0);
      // The samples go in as a block of 1000, then 1000 one by one, then the remaining 42100, so
      // both ways of appending have to keep the order where they meet. Together they make up the
      // count given to OpenEncoder.
      encoder->Append(std::span(samples).first(1000));
      for (std::size_t i = 1000; i < 2000; ++i) encoder->AppendSample(samples[i]);
      encoder->Append(std::span(samples).subspan(2000));
      EXPECT_EQ(encoder->Finish(), std::nullopt);
      EXPECT_EQ(sink->cuts, 1);
      EXPECT_EQ(sink->closes, 1);
      EXPECT_EQ(sink->abandons, 0);
    }
    EXPECT_GT(fresh.bytes().size(), 0u);
    if (format == AudioFormat::Vorbis) {
      // libsndfile picks the Ogg stream's serial number afresh each time.
      EXPECT_EQ(over.bytes().size(), fresh.bytes().size());
    } else {
      EXPECT_TRUE(over.bytes() == fresh.bytes())
          << over.bytes().size() << " bytes over " << fresh.bytes().size();
    }
  }
}

TEST(SampleEncoderTest, AStreamIsWrittenFromFirstToLastByte) {
  const std::vector<std::int16_t> samples = Tone(44100);
  for (const AudioFormat format :
       {AudioFormat::Flac, AudioFormat::Vorbis, AudioFormat::Opus, AudioFormat::Mp3}) {
    SCOPED_TRACE(static_cast<int>(format));
    MemorySink stream(false);
    int error_number = -1;
    auto encoder = OpenEncoder(format, stream, samples.size(), error_number);
    ASSERT_NE(encoder, nullptr);
    encoder->Append(samples);
    EXPECT_EQ(encoder->Finish(), std::nullopt);
    // The sink counts refused calls as well, so zero means that the encoder did not even try to go
    // back or cut.
    EXPECT_EQ(stream.writes_at, 0);
    EXPECT_EQ(stream.cuts, 0);
    EXPECT_EQ(stream.closes, 1);
    EXPECT_GT(stream.bytes().size(), 0u);
  }
}

// A limit of 0 fails the first write that carries bytes; 2000 lets the start of the file through
// and fails later. Depending on when the format first writes, the error comes from OpenEncoder or
// is held until Finish, and both ways must leave the sink in the same state.
TEST(SampleEncoderTest, AFailedWriteIsKeptAndTheSinkAbandonedOnce) {
  const std::vector<std::int16_t> samples = Tone(4 * 44100);
  for (const AudioFormat format : EncodedFormats) {
    for (const std::size_t fail_after : {std::size_t{0}, std::size_t{2000}}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(format)) + " failing after " + std::to_string(fail_after));
      MemorySink sink(true);
      sink.fail_after = fail_after;
      int error_number = 0;
      auto encoder = OpenEncoder(format, sink, samples.size(), error_number);
      if (encoder == nullptr) {
        // The first bytes went out as the encoder started.
        EXPECT_EQ(error_number, ENOSPC);
      } else {
        // Nothing is checked here: a write that fails during Append is reported by Finish.
        encoder->Append(samples);
        const auto error = encoder->Finish();
        ASSERT_NE(error, std::nullopt);
        EXPECT_EQ(error->error_number, ENOSPC);
        // The name comes from the sink's TakeName.
        EXPECT_EQ(error->path, "memory");
      }
      // Holds for both branches: when OpenEncoder returns null, it has to have abandoned the sink
      // itself, as no encoder is left to do it.
      EXPECT_EQ(sink.abandons, 1);
      EXPECT_EQ(sink.closes, 0);
      EXPECT_LE(sink.bytes().size(), fail_after);
    }
  }
}

}  // namespace
}  // namespace tonerender
