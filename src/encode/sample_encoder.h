#pragma once
// An encoded output (FLAC, Ogg Vorbis, Ogg Opus, MP3, AIFF): the samples, in
// order, handed to the encoding library made for the format, whose bytes go
// into a byte sink (io/byte_sink.h). The sink keeps every rule of the output
// (which file is written, its lock, what a failure leaves); the encoder only
// decides the bytes. On a seekable sink an encoder may write its start again
// once the end is known; on one that cannot seek it writes from first to last.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "audio/sample_sink.h"
#include "encode/audio_format.h"
#include "io/byte_sink.h"
#include "io/io_error.h"

namespace tonerender {

class SampleEncoder : public SampleSink {
 public:
  SampleEncoder(const SampleEncoder&) = delete;
  SampleEncoder& operator=(const SampleEncoder&) = delete;
  // An encoder dropped before Finish abandons the sink, as a failure does.
  ~SampleEncoder() override;

  // Encodes `samples` behind those appended before them.
  void Append(std::span<const std::int16_t> samples);

  void AppendSample(std::int16_t value) override {
    if (held_count_ == held_.size()) AppendHeld();
    held_[held_count_++] = value;
  }

  // Ends the encoded stream; on a seekable sink cuts an older, longer file at
  // its end; closes the sink. Returns the first failure of the whole encoder:
  // the sink's errno, or EIO when the library failed for a reason of its own
  // (ENOMEM when it ran out of memory). After a failure nothing more is
  // written and the sink is abandoned.
  std::optional<IoError> Finish();

  bool failed() const { return error_number_ != 0; }
  int error_number() const { return error_number_; }

 protected:
  explicit SampleEncoder(ByteSink& sink) : sink_(sink) {}

  // The library's side. Encode takes the samples in order; End flushes what
  // the library holds. Each returns 0, or the errno of a failure of the
  // library's own.
  virtual int Encode(std::span<const std::int16_t> samples) = 0;
  virtual int End() = 0;

  // The library's bytes. Write puts `count` bytes at the current position and
  // moves it on; Seek moves it to `offset` (a sink that cannot seek only
  // "moves" to where it is); Position and Length tell where it is and how far
  // the bytes go. Write and Seek return 0 or an errno; a failed Write is the
  // encoder's failure, a failed Seek is only the library's to handle.
  int Write(const std::uint8_t* bytes, std::size_t count);
  int Seek(std::uint64_t offset);
  std::uint64_t Position() const { return position_; }
  std::uint64_t Length() const { return length_; }
  bool Seekable() const { return sink_.Seekable(); }
  // Keeps the first failure and abandons the sink; 0 is none.
  void Fail(int error_number);

 private:
  void AppendHeld();

  ByteSink& sink_;
  // AppendSample's samples, handed on in runs.
  std::array<std::int16_t, 4096> held_{};
  std::size_t held_count_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t length_ = 0;
  bool finished_ = false;
  int error_number_ = 0;
};

// Why no encoder of `format` can be opened in this process: the encoding
// library it needs cannot be loaded, told in one line without the output's
// name ("libFLAC.so.12 is not installed (apt-get install libflac12)"); empty
// when it can, and for Wav. The first call for a library loads it
// (encode/encoder_libraries.h), so that a run asks before it opens its
// output. Calls from several threads at once are safe; the text lasts as
// long as the process.
std::string_view EncoderUnavailable(AudioFormat format);

// An encoder of `format` (any but Wav) of `total_samples` samples, 16-bit
// mono at 44100 Hz, into `sink`, which is opened and outlives it. The format's
// stream header goes out here or with the first samples. Returns null, and
// sets `error_number` (else 0), when the library cannot start or its first
// bytes cannot be written: the sink is then abandoned. A library that cannot
// be loaded (EncoderUnavailable) is ELIBACC.
std::unique_ptr<SampleEncoder> OpenEncoder(AudioFormat format, ByteSink& sink, std::uint64_t total_samples,
                                           int& error_number);

}  // namespace tonerender
