#pragma once
// The render's samples through an encoder (sample_encoder.h) into a byte
// sink: the encoded formats as one more output of the one render
// (render/render_sink.h).

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "encode/audio_format.h"
#include "encode/sample_encoder.h"
#include "io/byte_sink.h"
#include "io/io_error.h"
#include "render/render_sink.h"

namespace tonerender {

class EncodedSink final : public RenderSink {
 public:
  // Writes `format` (any but Wav) into `bytes`, which its owner opens before
  // Begin and which outlives the sink. Nothing is allocated before Begin:
  // the encoding library takes its memory when it starts.
  EncodedSink(ByteSink& bytes, AudioFormat format) : bytes_(bytes), format_(format) {}

  // Starts the encoder for `total_samples` samples. A format that fills in
  // its start once the end is known fails on a byte sink that cannot seek
  // (ESPIPE), before a byte is written.
  void Begin(std::uint64_t total_samples) override {
    if (NeedsSeekableOutput(format_) && !bytes_.Seekable()) {
      bytes_.Abandon();
      error_ = IoError{bytes_.TakeName(), ESPIPE};
      return;
    }
    int error_number = 0;
    encoder_ = OpenEncoder(format_, bytes_, total_samples, error_number);
    if (!encoder_) error_ = IoError{bytes_.TakeName(), error_number};
  }

  void AppendSample(std::int16_t value) override {
    if (encoder_) encoder_->AppendSample(value);
  }
  // The encoder takes the run at once: nothing is held.
  void AppendRun(std::span<const std::int16_t> run, bool /*first_use*/) override {
    if (encoder_) encoder_->Append(run);
  }
  void BeforeWait() override {}
  [[nodiscard]] bool failed() const override { return error_.has_value() || !encoder_ || encoder_->failed(); }
  [[nodiscard]] std::optional<IoError> Finish() override {
    if (error_) return std::move(error_);
    if (!encoder_) return IoError{bytes_.TakeName(), EINVAL};  // Finish without Begin
    return encoder_->Finish();
  }

 private:
  ByteSink& bytes_;
  AudioFormat format_;
  std::unique_ptr<SampleEncoder> encoder_;
  std::optional<IoError> error_;
};

}  // namespace tonerender
