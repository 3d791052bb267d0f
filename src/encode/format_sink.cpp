/*
 * Picks the writer behind a render's output; the buffer size and `reserve` matter to Wav alone and
 * are ignored for other formats.
 */
#include "encode/format_sink.h"

#include "encode/encoded_sink.h"
#include "render/wav_sink.h"

namespace tonerender {

std::unique_ptr<RenderSink> FormatSinkOver(ByteSink& bytes, AudioFormat format, std::size_t wav_buffer_size,
                                           bool reserve) {
  if (format == AudioFormat::Wav) return std::make_unique<WavSink>(bytes, wav_buffer_size, reserve);
  return std::make_unique<EncodedSink>(bytes, format);
}

}  // namespace tonerender
