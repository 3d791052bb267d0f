#ifndef TONERENDER_TONERENDER_C_H
#define TONERENDER_TONERENDER_C_H
/* tonerender's C interface, for C and for other languages (Python's ctypes,
 * Rust, WebAssembly exports). The same renderings as tonerender.h: a score is
 * the bytes of a notes.txt file, of which only the first line counts.
 *
 * Every function returns 0 on success and ENOMEM when memory runs out, and
 * tonerender_render_midi EFBIG for a file too large to write (then nothing
 * is allocated and the outputs are left as they were); the audio formats'
 * calls below return the errno-style codes they list. Buffers handed
 * out are released with tonerender_free. Calls share no state and may run on
 * several threads at once. */

#include <stddef.h>
#include <stdint.h>

#include "tonerender/tonerender_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The complete WAV file of `score` (see RenderWav in tonerender.h). */
TONERENDER_API int tonerender_render_wav(const char* score, size_t score_size, unsigned char** wav,
                                         size_t* wav_size);

/* Called now and then while a score renders: `done` of `total` units. */
typedef void (*tonerender_progress_fn)(void* context, uint64_t done, uint64_t total);

/* tonerender_render_wav, calling `progress` (when not null) with `context`. */
TONERENDER_API int tonerender_render_wav_progress(const char* score, size_t score_size, unsigned char** wav,
                                                  size_t* wav_size, tonerender_progress_fn progress,
                                                  void* context);

/* The Standard MIDI File of `score` (see RenderMidi in tonerender.h); EFBIG
 * when its track would outgrow a chunk's 32-bit length. */
TONERENDER_API int tonerender_render_midi(const char* score, size_t score_size, unsigned char** midi,
                                          size_t* midi_size);

/* The samples of `score`, `*count` of them. */
TONERENDER_API int tonerender_render_samples(const char* score, size_t score_size, int16_t** samples,
                                             size_t* count);

/* The size in bytes of the WAV file of `score`, without rendering it. */
TONERENDER_API int tonerender_wav_size(const char* score, size_t score_size, uint64_t* size);

/* The audio formats a render can be written in (see AudioFormat in
 * tonerender/vocabulary.h, whose numbers these are), each with the name the
 * program's --format takes. */
enum tonerender_format {
  TONERENDER_FORMAT_WAV = 0,  /* "wav": tonerender_render_wav's bytes */
  TONERENDER_FORMAT_FLAC = 1, /* "flac": lossless, the WAV file's very samples */
  TONERENDER_FORMAT_OGG = 2,  /* "ogg": Ogg Vorbis */
  TONERENDER_FORMAT_OPUS = 3, /* "opus": Ogg Opus */
  TONERENDER_FORMAT_MP3 = 4,  /* "mp3" */
  TONERENDER_FORMAT_AIFF = 5  /* "aiff": 16-bit big-endian PCM */
};

/* The format named by the `name_size` bytes at `name` ("flac"; letter case
 * counts) into `*format`: 0, or EINVAL for no such name (`*format` left as
 * it was). */
TONERENDER_API int tonerender_format_named(const char* name, size_t name_size, int* format);

/* The format's name as NUL-terminated text that lives as long as the
 * library; null for a number that is no format. */
TONERENDER_API const char* tonerender_format_name(int format);

/* Why `format` cannot be written in this process, in one NUL-terminated line
 * that lives as long as the library and names what is missing ("libFLAC.so.12
 * is not installed (apt-get install libflac12)"); null when it can. The
 * first call for a format loads the encoding library it needs (libFLAC.so.12,
 * libopusenc.so.0 or libsndfile.so.1); WAV needs none. */
TONERENDER_API const char* tonerender_format_unavailable(int format);

/* The three calls below render `score` in `format`: the bytes the program
 * writes with --format=NAME (see RenderFormat, RenderFormatTo and
 * RenderFormatFile in tonerender.h). Each returns 0 on success; before
 * anything is rendered, EINVAL for a number that is no format (or a null
 * callback or path), ENOTSUP for a format this build does not write, ELIBACC
 * when the format's encoding library cannot be loaded
 * (tonerender_format_unavailable says which); ENOMEM when memory runs out;
 * EIO when an encoding library fails for a reason of its own. */

/* The whole file in one buffer, `*size` bytes, released with tonerender_free;
 * on a failure the outputs are left as they were. */
TONERENDER_API int tonerender_render_format(const char* score, size_t score_size, int format,
                                            unsigned char** bytes, size_t* size);

/* Receives the file's bytes in order, as they are made, on the thread that
 * called tonerender_render_format_to: returns 0 to go on, any other value to stop. */
typedef int (*tonerender_write_fn)(void* context, const unsigned char* bytes, size_t size);

/* The file handed to `write` (with `context`) from its first byte to its
 * last, never going back, as the program writes it to a pipe: WAV's size
 * fields worked out up front (tonerender_render_wav's bytes), FLAC without
 * a checksum; AIFF is put together in memory and handed over in one call
 * at the end. A value other than 0 that `write` returns stops the render,
 * `write` is not called again, and that value is what this call returns. */
TONERENDER_API int tonerender_render_format_to(const char* score, size_t score_size, int format,
                                               tonerender_write_fn write, void* context);

/* The file written at `path` (NUL-terminated) by every rule of the program's
 * output (see RenderFormatFile in tonerender.h): in place under a lock, or made
 * anew and named only once whole; a link of another user in a sticky
 * directory refused (EACCES). On a failure, the errno of the call that
 * failed (ENOSPC, EFBIG, EACCES, ...), a file this call made never appears,
 * and an older file keeps what reached it. ENOTSUP in a build without the
 * POSIX files. */
TONERENDER_API int tonerender_render_format_file(const char* score, size_t score_size, const char* path,
                                                 int format);

/* What a comma field did; see TokenKind in tonerender.h. */
enum tonerender_token_kind {
  TONERENDER_TOKEN_NOTE = 0,
  TONERENDER_TOKEN_LENGTH = 1,
  TONERENDER_TOKEN_TEMPO = 2,
  TONERENDER_TOKEN_ZERO_DURATION = 3,
  TONERENDER_TOKEN_NOTHING = 4
};

typedef struct tonerender_token_effect {
  const char* token;     /* the field as UTF-8, not NUL-terminated; inside the same block */
  size_t token_size;     /* its length in bytes */
  int kind;              /* an enum tonerender_token_kind */
  float duration;        /* the current duration after the field, seconds */
  float frequency;       /* a note's frequency in Hz, else 0 */
  uint64_t first_sample; /* a note's first sample among all samples, else 0 */
  uint64_t sample_count; /* a note's number of samples, else 0 */
  float whole_note;      /* the whole note's duration after the field, seconds */
  int reason;            /* an enum tonerender_explain_reason */
  uint64_t
      zeroed_by; /* duration 0: the index (from 0) of the field that made it 0; else TONERENDER_NO_FIELD */
  const char*
      suggestion; /* the token the field nearly is, as UTF-8, not NUL-terminated; inside the same block */
  size_t suggestion_size; /* its length in bytes; 0 when there is none */
} tonerender_token_effect;

/* tonerender_token_effect.zeroed_by when the duration is not 0. */
#define TONERENDER_NO_FIELD UINT64_MAX

/* Why a field does nothing or gives silence; see ExplainReason in
 * tonerender.h, whose numbers these are. */
enum tonerender_explain_reason {
  TONERENDER_REASON_NONE = 0,
  TONERENDER_REASON_EMPTY_FIELD = 1,
  TONERENDER_REASON_BLANK = 2,
  TONERENDER_REASON_INVISIBLE_CHARACTER = 3,
  TONERENDER_REASON_WRONG_CASE = 4,
  TONERENDER_REASON_SHARP_OR_FLAT_SIGN = 5,
  TONERENDER_REASON_NOTE_OUT_OF_RANGE = 6,
  TONERENDER_REASON_NO_SUCH_LENGTH = 7,
  TONERENDER_REASON_NO_SUCH_TEMPO = 8,
  TONERENDER_REASON_NOT_A_TOKEN = 9,
  TONERENDER_REASON_TEMPO_PIECE = 10,
  TONERENDER_REASON_LENGTH_PIECE = 11,
  TONERENDER_REASON_LENGTH_OF_ZERO_WHOLE_NOTE = 12,
  TONERENDER_REASON_SILENT_NOTE = 13
};

/* The reason's sentence and its stable kebab-case name ("silent-note"), as
 * NUL-terminated UTF-8 that lives as long as the library; null for a number
 * that is no reason. */
TONERENDER_API const char* tonerender_reason_text(int reason);
TONERENDER_API const char* tonerender_reason_name(int reason);

/* One entry per comma field, in order, `*count` of them, in one block (the
 * token texts included) released by a single tonerender_free(*effects). */
TONERENDER_API int tonerender_explain_score(const char* score, size_t score_size,
                                            tonerender_token_effect** effects, size_t* count);

/* Releases a buffer handed out above; null is allowed. */
TONERENDER_API void tonerender_free(void* buffer);

/* The version of the library actually loaded, "MAJOR.MINOR.PATCH" (a static
 * string, never null, not to be freed): TONERENDER_VERSION_STRING of
 * tonerender/version.h as the library was built. */
TONERENDER_API const char* tonerender_version(void);

#ifdef __cplusplus
}
#endif

#endif
