#include "audio/wav_writer.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "audio/sample_bytes.h"
#include "audio/wav_header.h"
#include "memory/committed_pages.h"

namespace tonerender {

WavWriter::WavWriter(ByteSink& sink, std::size_t buffer_size)
    : sink_(sink), pending_(std::max<std::size_t>(buffer_size, 8)), pieces_(IOV_MAX) {
  // Made real now, before the sink is opened: a memory limit that cannot hold
  // them ends the run before the output is touched.
  CommitPages(pending_.data(), pending_.size());
  CommitPages(pieces_.data(), pieces_.span().size_bytes());
}

WavWriter::~WavWriter() {
  if (live()) Fail(ECANCELED);
}

void WavWriter::WriteHeader() {
  if (!sink_.Seekable()) {
    Fail(ESPIPE);
    return;
  }
  for (const std::uint8_t byte : HeaderBytes(WavHeader{})) PutByte(byte);
}

void WavWriter::WriteHeader(std::uint64_t planned_samples) {
  planned_samples_ = planned_samples;
  const auto length = static_cast<std::int64_t>(std::min<std::uint64_t>(
      HeaderSize + 2 * planned_samples, std::uint64_t{std::numeric_limits<std::int64_t>::max()}));
  for (const std::uint8_t byte : HeaderBytes(WavHeaderForLength(length))) PutByte(byte);
}

void WavWriter::AppendSamples(std::span<const std::int16_t> values) {
  if (!live()) return;
  // Fill the buffer up to one byte short, as single samples would.
  std::size_t done = 0;
  while (done < values.size() && live()) {
    const std::size_t room = (pending_.size() - 1 - pending_count_) / 2;
    if (room == 0) {
      FlushPending();
      continue;
    }
    const std::size_t take = std::min(room, values.size() - done);
    CopyInFileOrder(values.subspan(done, take), pending_.data() + pending_count_);
    pending_count_ += 2 * take;
    done += take;
  }
  samples_ += values.size();
}

void WavWriter::AppendRun(std::span<const std::int16_t> values) {
  if (!live()) return;
  // A big-endian host has no run in the file's order to hand over.
  if (!SamplesLieInFileOrder || values.size_bytes() < SmallRunBytes) {
    AppendSamples(values);
    return;
  }
  // Room for the pending stretch before the run, the run itself and the
  // pending bytes that WriteRuns may put behind it.
  if (piece_count_ + 3 > pieces_.size()) WriteRuns();
  if (!live()) return;
  if (pending_count_ > pending_held_) {
    pieces_[piece_count_++] = {pending_.data() + pending_held_, pending_count_ - pending_held_};
    pending_held_ = pending_count_;
  }
  // A gathered write only reads the pieces.
  pieces_[piece_count_++] = {const_cast<std::int16_t*>(values.data()), values.size_bytes()};
  samples_ += values.size();
}

void WavWriter::WriteRuns() {
  if (!live() || piece_count_ == 0) return;
  if (pending_count_ > pending_held_) {
    pieces_[piece_count_++] = {pending_.data() + pending_held_, pending_count_ - pending_held_};
  }
  const std::size_t count = std::exchange(piece_count_, 0);
  pending_count_ = 0;
  pending_held_ = 0;
  WriteGathered(pieces_.data(), count);
}

// Queues one byte, writing the buffer out first when the byte would leave
// none to spare.
void WavWriter::PutByte(std::uint8_t byte) {
  if (!live()) return;
  if (pending_.size() - pending_count_ <= 1) FlushPending();
  if (!live()) return;
  pending_[pending_count_++] = byte;
}

void WavWriter::FlushPending() {
  // Held runs and the stretches between them come before the pending bytes.
  WriteRuns();
  if (!live()) return;
  const std::size_t count = std::exchange(pending_count_, 0);
  WriteAll(pending_.data(), count);
}

void WavWriter::WriteAll(const std::uint8_t* bytes, std::size_t count) {
  if (count > 0) Fail(sink_.WriteAll(bytes, count));
}

void WavWriter::WriteGathered(iovec* pieces, std::size_t count) {
  if (count > 0) Fail(sink_.WriteGathered(pieces, count));
}

void WavWriter::Fail(int error_number) {
  if (error_number == 0 || error_number_ != 0) return;
  error_number_ = error_number;
  if (!finished_) sink_.Abandon();
  pending_count_ = 0;
  piece_count_ = 0;
  pending_held_ = 0;
}

std::optional<IoError> WavWriter::Finish() {
  FlushPending();
  // The size fields count this render's samples, so that they are right on a
  // device, whose length the system reports as 0, as on a file.
  const auto length = static_cast<std::int64_t>(HeaderSize + 2 * samples_);
  if (live() && sink_.Seekable()) {
    // An older, longer file stood here: its tail is no part of this render.
    Fail(sink_.CutAt(static_cast<std::uint64_t>(length)));
    if (live()) {
      // Both size fields go out in one write at offset 4, with the header
      // bytes between them. A write that came back short is resumed; should
      // resuming fail, the first field may be filled in already, and the
      // header as it was, both fields 0, is written back before the failure
      // counts, so that a failure leaves neither of them filled in.
      constexpr std::size_t FieldsSpan = DataSizeOffset + 4 - RiffSizeOffset;
      const auto header = HeaderBytes(WavHeaderForLength(length));
      const int error = sink_.WriteAt(RiffSizeOffset, header.data() + RiffSizeOffset, FieldsSpan);
      if (error != 0) {
        const auto unfilled = HeaderBytes(WavHeader{});
        (void)sink_.WriteAt(RiffSizeOffset, unfilled.data() + RiffSizeOffset, FieldsSpan);
      }
      Fail(error);
    }
  } else if (live() && planned_samples_ != samples_) {
    Fail(EIO);  // the header went out with sizes that this render does not have
  }
  if (live()) {
    finished_ = true;
    if (const int error = sink_.Close()) error_number_ = error;
  }
  finished_ = true;
  pending_ = {};
  pieces_ = {};
  if (error_number_ == 0) return std::nullopt;
  return IoError{sink_.TakeName(), error_number_};
}

}  // namespace tonerender
