// The WebAssembly module of the playground: the library's C interface, as
// exported by web/CMakeLists.txt. The page's interface to it
// (web/tonerender-api.js) reads the results straight from the module's
// memory; what it assumes of their layout is checked here, where the
// compiler knows it.

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "audio/wav_header.h"
#include "tonerender/tonerender_c.h"

static_assert(sizeof(void*) == 4 && sizeof(std::size_t) == 4, "wasm32: pointers and sizes are 32-bit");
static_assert(ENOMEM == 48, "tonerender-api.js reports 48 as out of memory");

// tonerender_token_effect as tonerender-api.js reads it: byte offsets.
static_assert(offsetof(tonerender_token_effect, token) == 0);
static_assert(offsetof(tonerender_token_effect, token_size) == 4);
static_assert(offsetof(tonerender_token_effect, kind) == 8);
static_assert(offsetof(tonerender_token_effect, duration) == 12);
static_assert(offsetof(tonerender_token_effect, frequency) == 16);
static_assert(offsetof(tonerender_token_effect, first_sample) == 24);
static_assert(offsetof(tonerender_token_effect, sample_count) == 32);
static_assert(offsetof(tonerender_token_effect, whole_note) == 40);
static_assert(offsetof(tonerender_token_effect, reason) == 44);
static_assert(offsetof(tonerender_token_effect, zeroed_by) == 48);
static_assert(offsetof(tonerender_token_effect, suggestion) == 56);
static_assert(offsetof(tonerender_token_effect, suggestion_size) == 60);
static_assert(sizeof(tonerender_token_effect) == 64);

// The WAV format as web/wav-format.js gives it to every script.
static_assert(tonerender::FramesPerSecond == 44100, "wav-format.js: SampleRate");
static_assert(tonerender::HeaderSize == 44, "wav-format.js: HeaderSize");
static_assert(tonerender::BytesPerFrame == 2, "wav-format.js: BytesPerSample");
