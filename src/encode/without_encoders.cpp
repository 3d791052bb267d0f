// A build without the encoding libraries: the command line refuses every
// format but WAV (EncodedFormatsBuilt), so no encoder is ever asked for; one
// that is fails as a library that cannot start does.

#include <cerrno>

#include "encode/sample_encoder.h"

namespace tonerender {

bool EncodedFormatsBuilt() { return false; }

std::string_view EncoderUnavailable(AudioFormat /*format*/) { return {}; }

std::unique_ptr<SampleEncoder> OpenEncoder(AudioFormat /*format*/, ByteSink& sink,
                                           std::uint64_t /*total_samples*/, int& error_number) {
  error_number = ENOTSUP;
  sink.Abandon();
  return nullptr;
}

}  // namespace tonerender
