/*
 * Stands between the samples and the sink: samples go down through Encode, and the library's bytes
 * come back through Write and Seek, also while Encode or End is still running. `finished_` lets
 * the sink be closed or abandoned just once.
 */
#include "encode/sample_encoder.h"

#include <algorithm>
#include <cerrno>

namespace tonerender {

SampleEncoder::~SampleEncoder() {
  if (!finished_) {
    finished_ = true;
    sink_.Abandon();
  }
}

void SampleEncoder::Append(std::span<const std::int16_t> samples) {
  if (held_count_ != 0) AppendHeld();
  if (!failed() && !finished_ && !samples.empty()) Fail(Encode(samples));
}

void SampleEncoder::AppendHeld() {
  const std::size_t count = held_count_;
  // Reset even after a failure, so that AppendSample's index stays within the array.
  held_count_ = 0;
  if (!failed() && !finished_) Fail(Encode(std::span(held_.data(), count)));
}

std::optional<IoError> SampleEncoder::Finish() {
  if (held_count_ != 0) AppendHeld();
  if (!failed() && !finished_) Fail(End());
  // An older, longer file stood here: its tail is no part of this render.
  if (!failed() && !finished_ && sink_.Seekable()) Fail(sink_.CutAt(length_));
  if (!failed() && !finished_) {
    finished_ = true;
    error_number_ = sink_.Close();
  }
  finished_ = true;
  if (error_number_ == 0) return std::nullopt;
  return IoError{sink_.TakeName(), error_number_};
}

void SampleEncoder::Fail(int error_number) {
  // A failed Write inside Encode or End has already stored the sink's errno, so the library's
  // later, vaguer error is dropped here.
  if (error_number == 0 || failed()) return;
  error_number_ = error_number;
  if (!finished_) {
    finished_ = true;
    sink_.Abandon();
  }
}

int SampleEncoder::Write(const std::uint8_t* bytes, std::size_t count) {
  if (failed() || finished_) return error_number_ != 0 ? error_number_ : EIO;
  // The bytes within what was written go there again; the rest follow the end.
  if (position_ < length_) {
    // At position 0 of 100 bytes, a count of 130 rewrites 100 and appends 30.
    const auto again = static_cast<std::size_t>(std::min<std::uint64_t>(count, length_ - position_));
    Fail(sink_.WriteAt(position_, bytes, again));
    position_ += again;
    bytes += again;
    count -= again;
  }
  if (!failed() && count != 0) {
    Fail(sink_.WriteAll(bytes, count));
    position_ += count;
    length_ = position_;
  }
  return error_number_;
}

int SampleEncoder::Seek(std::uint64_t offset) {
  if (offset == position_) return 0;
  // A position past the end would leave a gap, which WriteAll could not fill.
  if (!sink_.Seekable() || offset > length_) return ESPIPE;
  position_ = offset;
  return 0;
}

}  // namespace tonerender
