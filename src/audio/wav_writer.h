#pragma once
// The WAV stream: the 44-byte header (wav_header.h) followed by the samples,
// little-endian, in the order appended, into a byte sink (io/byte_sink.h).

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "audio/sample_sink.h"
#include "io/byte_sink.h"
#include "io/gathered_pieces.h"
#include "io/io_error.h"
#include "memory/uninitialized_array.h"

namespace tonerender {

// Writes one WAV stream through a buffer of a chosen size. The first failure
// of any call is kept: from then on nothing more is written, the sink is
// abandoned (on a file, a partial render keeps both size fields 0: readers
// see no finished file), and Finish returns that failure.
class WavWriter final : public SampleSink {
 public:
  // Allocates the buffer (at least 8 bytes) before anything reaches `sink`,
  // which is opened by its owner and outlives the writer.
  WavWriter(ByteSink& sink, std::size_t buffer_size);
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  // A writer dropped before Finish (memory ran out while rendering) abandons
  // the sink as a failed write does.
  ~WavWriter() override;

  // The header with both size fields 0 at offsets 0..43, for Finish to fill
  // in; samples follow from offset 44. A sink that is not seekable fails
  // here (ESPIPE): it needs the header below.
  void WriteHeader();

  // The header with both size fields of `planned_samples` samples, known
  // before the first byte: what a sink that cannot seek needs. Finish then
  // fails (EIO) unless exactly that many samples were appended.
  void WriteHeader(std::uint64_t planned_samples);

  void AppendSample(std::int16_t value) override {
    if (pending_.size() - pending_count_ <= 2) FlushPending();
    if (!live()) return;
    const auto bits = static_cast<std::uint16_t>(value);
    pending_[pending_count_++] = static_cast<std::uint8_t>(bits & 0xFF);
    pending_[pending_count_++] = static_cast<std::uint8_t>(bits >> 8);
    ++samples_;
  }

  // The same as appending each value in turn: the values are copied into the
  // buffer, which is written out whenever it fills.
  void AppendSamples(std::span<const std::int16_t> values);

  // The same as AppendSamples, but `values` may be read only when the writer
  // next writes: it must stay alive and unchanged until WriteRuns or Finish.
  // Runs of SmallRunBytes or more are not copied: they go out together with
  // the buffered bytes between them, up to IOV_MAX pieces in one gathered
  // write, each straight from where it lies. The bytes buffered before the
  // first of them (the header, say) go out as the first piece of that write.
  void AppendRun(std::span<const std::int16_t> values);

  // Writes out every held run and every pending byte.
  void WriteRuns();

  // Below this, copying a run into the buffer costs less than a piece of its
  // own in the system call.
  static constexpr std::size_t SmallRunBytes = 4096;

  // Writes every pending byte; on a seekable sink, ends it at the 44 + 2n
  // bytes of this render's n samples (an older, longer file is cut there)
  // and fills in both size fields from that length, then closes the sink.
  // Returns the first failure of the whole writer.
  [[nodiscard]] std::optional<IoError> Finish();

  bool failed() const { return error_number_ != 0; }

 private:
  bool live() const { return error_number_ == 0 && !finished_; }
  void PutByte(std::uint8_t byte);
  void FlushPending();
  void WriteAll(const std::uint8_t* bytes, std::size_t count);
  void WriteGathered(iovec* pieces, std::size_t count);
  // Keeps the first failure and abandons the sink: 0 is no failure.
  void Fail(int error_number);

  ByteSink& sink_;
  UninitializedArray<std::uint8_t> pending_;
  std::size_t pending_count_ = 0;
  // Pieces held for one gathered write, in stream order: runs of AppendRun
  // and, between them, stretches of the pending buffer up to pending_held_.
  // The bytes pending after pending_held_ follow the last piece. IOV_MAX of
  // them take 16 KiB: allocated with the buffer, not on the stack, which may
  // be small (ulimit -s).
  UninitializedArray<iovec> pieces_;
  std::size_t piece_count_ = 0;
  std::size_t pending_held_ = 0;
  std::uint64_t samples_ = 0;
  std::optional<std::uint64_t> planned_samples_;  // set by WriteHeader(planned_samples)
  bool finished_ = false;
  int error_number_ = 0;  // the first failure, 0 while there is none
};

}  // namespace tonerender
