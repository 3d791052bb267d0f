#pragma once
// The sink that writes a render in a given format into a byte sink, the one
// choice the program and the library both make: the WAV writer
// (render/wav_sink.h) for Wav, an encoder (encoded_sink.h) for the others.

#include <cstddef>
#include <memory>

#include "encode/audio_format.h"
#include "io/byte_sink.h"
#include "render/render_sink.h"

namespace tonerender {

// The sink of `format` over `bytes`, which outlives it. Wav: the WAV writer
// with its buffer of `wav_buffer_size` bytes, allocated here, and `reserve`
// as for WavSink. Any other format allocates nothing before Begin.
std::unique_ptr<RenderSink> FormatSinkOver(ByteSink& bytes, AudioFormat format, std::size_t wav_buffer_size,
                                           bool reserve);

}  // namespace tonerender
