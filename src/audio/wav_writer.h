#pragma once
// The output file: a 44-byte RIFF/WAVE header (PCM, one channel, 44100 Hz,
// 16 bits) followed by the samples, little-endian, in the order appended.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/sample_sink.h"
#include "io/io_error.h"
#include "io/unique_fd.h"
#include "memory/uninitialized_array.h"

namespace tonerender {

// 44 = 12 (RIFF, size, WAVE) + 24 (fmt chunk) + 8 (data id and size). The two
// size fields, at offsets 4 and 40, are 0 until Finish fills them in.
inline constexpr std::array<std::uint8_t, 44> WavHeaderTemplate = {
    0x52, 0x49, 0x46, 0x46, 0x00, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6D, 0x74,
    0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x88, 0x58,
    0x01, 0x00, 0x02, 0x00, 0x10, 0x00, 0x64, 0x61, 0x74, 0x61, 0x00, 0x00, 0x00, 0x00};
inline constexpr std::int64_t RiffSizeOffset = 4;
inline constexpr std::int64_t DataSizeOffset = 40;
inline constexpr std::int64_t HeaderSize = 44;

inline constexpr std::size_t WriteBufferSize = 4096;

// A size field's value: the difference clamped to 0..FFFFFFFF, so that a file
// past 4 GiB claims "to the end of the file" rather than a wrapped size.
std::uint32_t SizeField(std::int64_t difference);

// Writes one WAV file. The first failure of any call is kept: from then on
// nothing more is written, and Finish closes the file without filling in the
// size fields and returns that failure. A file that the writer created and
// that failed before any byte reached it is removed again.
class WavWriter final : public SampleSink {
 public:
  explicit WavWriter(std::size_t buffer_size = WriteBufferSize);

  // Opens the existing file in place for reading and writing, or else creates
  // it (mode 0666 less the umask). An existing file that cannot be opened for
  // both is left untouched.
  std::optional<IoError> Open(const std::string& path);

  // The header template at offsets 0..43; samples follow from offset 44.
  void WriteHeader();

  void AppendSample(std::int16_t value) override {
    if (pending_.size() - pending_count_ <= 2) FlushPending();
    if (!fd_.valid()) return;
    const auto bits = static_cast<std::uint16_t>(value);
    pending_[pending_count_++] = static_cast<std::uint8_t>(bits & 0xFF);
    pending_[pending_count_++] = static_cast<std::uint8_t>(bits >> 8);
    ++samples_;
  }

  // The same as appending each value in turn; long runs go to the file
  // directly from `values`.
  void AppendSamples(std::span<const std::int16_t> values);

  // Writes every pending byte, cuts off whatever an older, longer file left
  // behind the last sample, fills in both size fields from the file's length
  // and closes the file. Returns the first failure of the whole writer.
  std::optional<IoError> Finish();

  bool failed() const { return error_.has_value(); }

  // Stops writing for a failure outside the writer: the file is closed as a
  // failed write leaves it, and Finish reports `error_number`.
  void Abandon(int error_number) { Fail(error_number); }

 private:
  void PutValue(std::int64_t value, int width);
  void FlushPending();
  void SeekTo(std::int64_t offset);
  std::int64_t FileLength();
  void WriteAll(const std::uint8_t* bytes, std::size_t count);
  void Fail(int error_number);

  std::string path_;
  UniqueFd fd_;
  UninitializedArray<std::uint8_t> pending_;
  std::size_t pending_count_ = 0;
  std::size_t buffer_size_;
  std::uint64_t samples_ = 0;
  bool created_ = false;    // the file did not open in place and was made anew
  bool wrote_any_ = false;  // some byte has reached the file
  std::optional<IoError> error_;
};

}  // namespace tonerender
