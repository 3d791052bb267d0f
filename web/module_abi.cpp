// The WebAssembly module of the playground: the library's C interface, as
// exported by web/CMakeLists.txt, and the import of a dropped file. The page's interface to it
// (web/tonerender-api.js) reads the results straight from the module's
// memory; what it assumes of their layout is checked here, where the
// compiler knows it.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "audio/wav_header.h"
#include "import/score_from_melody.h"
#include "io/out_of_memory.h"
#include "midi/midi_reader.h"
#include "ringtone/rtttl_reader.h"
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

// A dropped file imported as a score (the program's --import): `kind` 0 for
// a MIDI file, 1 for a ringtone text. Hands out one block of `*text_size`
// bytes, to free with tonerender_free: on success (0) the score's line, then
// each line of the rounding report after a "\n"; when the file cannot be
// read (1) its one line, "byte N: ..." or "column N: ..." where the reader
// says where. ENOMEM when memory runs out, with the outputs left alone.
extern "C" EMSCRIPTEN_KEEPALIVE int tonerender_web_import(const unsigned char* bytes, std::size_t size,
                                                          int kind, char** text, std::size_t* text_size) {
  return tonerender::UnlessOutOfMemory(
      [&] {
        const std::span<const std::uint8_t> file(bytes, size);
        const std::variant<tonerender::TimedMelody, tonerender::ImportError> read =
            kind == 0
                ? tonerender::MelodyFromMidi(file)
                : tonerender::MelodyFromRtttl(std::string_view(reinterpret_cast<const char*>(bytes), size));
        std::string out;
        int status = 0;
        if (const auto* error = std::get_if<tonerender::ImportError>(&read)) {
          if (error->position) {
            out = (kind == 0 ? "byte " : "column ") + std::to_string(*error->position) + ": ";
          }
          out += error->what;
          status = 1;
        } else {
          const tonerender::ImportedScore imported =
              tonerender::ScoreFromMelody(std::get<tonerender::TimedMelody>(read));
          out = imported.score;
          for (const std::string& line : imported.report.lines) out += "\n" + line;
        }
        auto* block = static_cast<char*>(std::malloc(out.size() > 0 ? out.size() : 1));
        if (block == nullptr) throw std::bad_alloc();
        std::copy(out.begin(), out.end(), block);
        *text = block;
        *text_size = out.size();
        return status;
      },
      [] { return ENOMEM; });
}
