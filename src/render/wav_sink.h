#pragma once
// The render's samples as a WAV byte stream (audio/wav_writer.h) into a byte
// sink (io/byte_sink.h): a file, a stream, memory, a callback. Long runs go
// out straight from where the render holds them, in gathered writes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "audio/wav_writer.h"
#include "io/byte_sink.h"
#include "io/io_error.h"
#include "render/render_sink.h"

namespace tonerender {

class WavSink final : public RenderSink {
 public:
  // Writes into `bytes`, which its owner opens before Begin and which
  // outlives the sink, through a buffer of `buffer_size` bytes, allocated and
  // committed here, before anything reaches `bytes`. With `reserve`, a
  // seekable sink is told the stream's whole length at Begin (ByteSink::Reserve).
  WavSink(ByteSink& bytes, std::size_t buffer_size, bool reserve)
      : bytes_(bytes), writer_(bytes, buffer_size), reserve_(reserve) {}

  // The header: on a seekable sink with both size fields 0, for Finish to
  // fill in; on any other, with the sizes of `total_samples` samples, which
  // Finish then holds the stream to.
  void Begin(std::uint64_t total_samples) override;

  void AppendSample(std::int16_t value) override { writer_.AppendSample(value); }
  void AppendRun(std::span<const std::int16_t> run, bool /*first_use*/) override { writer_.AppendRun(run); }
  void BeforeWait() override { writer_.WriteRuns(); }
  [[nodiscard]] bool failed() const override { return writer_.failed(); }
  [[nodiscard]] std::optional<IoError> Finish() override { return writer_.Finish(); }

 private:
  ByteSink& bytes_;
  WavWriter writer_;
  bool reserve_;
};

}  // namespace tonerender
