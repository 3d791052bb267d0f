#pragma once
// The encoding libraries, loaded by the dynamic loader on the first render of
// a format that needs one, never at start-up: a WAV run, the most common,
// maps none of them (a dozen shared libraries with their own dependencies).
// Each library's functions that the encoders call are resolved at once into
// a table; the pointers' types are those of the library's own prototypes, so
// that a changed prototype fails the build. A library stays loaded for the
// rest of the process.

#include <FLAC/stream_encoder.h>
#include <opusenc.h>
#include <sndfile.h>

#include <string>

namespace tonerender {

// A library as the dynamic loader finds it, by its SONAME, and the Debian
// package that installs it.
struct SharedLibrary {
  const char* soname;
  const char* package;
};

inline constexpr SharedLibrary FlacLibrary{"libFLAC.so.12", "libflac12"};
inline constexpr SharedLibrary OpusencLibrary{"libopusenc.so.0", "libopusenc0"};
inline constexpr SharedLibrary SndfileLibrary{"libsndfile.so.1", "libsndfile1"};

// The functions of each library, by the name after the library's prefix:
// F(prefix, name) for the function prefix##name. The one list each, from
// which the table and its loading are both made.
#define TONERENDER_FLAC_FUNCTIONS(F)                   \
  F(FLAC__, stream_encoder_new)                        \
  F(FLAC__, stream_encoder_delete)                     \
  F(FLAC__, stream_encoder_set_channels)               \
  F(FLAC__, stream_encoder_set_bits_per_sample)        \
  F(FLAC__, stream_encoder_set_sample_rate)            \
  F(FLAC__, stream_encoder_set_compression_level)      \
  F(FLAC__, stream_encoder_set_total_samples_estimate) \
  F(FLAC__, stream_encoder_init_stream)                \
  F(FLAC__, stream_encoder_process_interleaved)        \
  F(FLAC__, stream_encoder_finish)                     \
  F(FLAC__, stream_encoder_get_state)

#define TONERENDER_OPUSENC_FUNCTIONS(F) \
  F(ope_, comments_create)              \
  F(ope_, comments_destroy)             \
  F(ope_, encoder_create_callbacks)     \
  F(ope_, encoder_ctl)                  \
  F(ope_, encoder_write)                \
  F(ope_, encoder_flush_header)         \
  F(ope_, encoder_drain)                \
  F(ope_, encoder_destroy)

#define TONERENDER_SNDFILE_FUNCTIONS(F) \
  F(sf_, open_virtual)                  \
  F(sf_, write_short)                   \
  F(sf_, error)                         \
  F(sf_, close)

// `name` is declared here, as a member, and so cannot be in parentheses.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define TONERENDER_FUNCTION_POINTER(prefix, name) decltype(&::prefix##name) name = nullptr;

struct FlacFunctions {
  TONERENDER_FLAC_FUNCTIONS(TONERENDER_FUNCTION_POINTER)
};
struct OpusencFunctions {
  TONERENDER_OPUSENC_FUNCTIONS(TONERENDER_FUNCTION_POINTER)
};
struct SndfileFunctions {
  TONERENDER_SNDFILE_FUNCTIONS(TONERENDER_FUNCTION_POINTER)
};

#undef TONERENDER_FUNCTION_POINTER

// One library loaded, or why not: then `unavailable` says so in one line,
// "libFLAC.so.12 is not installed (apt-get install libflac12)" when the
// loader finds no such library; when it finds one that cannot be loaded (one
// of its own dependencies missing, say) or that lacks a function, the
// loader's words or the function's name take the place of "is not installed".
template <typename Functions>
struct LoadedLibrary {
  Functions functions{};  // every one set when loaded, else all null
  std::string unavailable;

  bool loaded() const { return unavailable.empty(); }
};

// Loads `library` and resolves the table's functions in it. Each call asks
// the dynamic loader again; a library that loads is never unloaded.
LoadedLibrary<FlacFunctions> LoadFlac(const SharedLibrary& library);
LoadedLibrary<OpusencFunctions> LoadOpusenc(const SharedLibrary& library);
LoadedLibrary<SndfileFunctions> LoadSndfile(const SharedLibrary& library);

// The process's own copy of each library, loaded by the first call (which
// several threads may make at once) and the same for every later one.
const LoadedLibrary<FlacFunctions>& Flac();
const LoadedLibrary<OpusencFunctions>& Opusenc();
const LoadedLibrary<SndfileFunctions>& Sndfile();

}  // namespace tonerender
