#include "render/wav_sink.h"

#include "audio/wav_header.h"

namespace tonerender {

void WavSink::Begin(std::uint64_t total_samples) {
  // A stream takes no reservation, and its header counts the samples itself.
  if (bytes_.Seekable()) {
    if (reserve_) bytes_.Reserve(HeaderSize + 2 * total_samples);
    writer_.WriteHeader();
  } else {
    writer_.WriteHeader(total_samples);
  }
}

}  // namespace tonerender
