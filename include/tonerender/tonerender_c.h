#ifndef TONERENDER_TONERENDER_C_H
#define TONERENDER_TONERENDER_C_H
/* tonerender's C interface, for C and for other languages (Python's ctypes,
 * Rust, WebAssembly exports). The same renderings as tonerender.h: a score is
 * the bytes of a notes.txt file, of which only the first line counts.
 *
 * Every function returns 0 on success and ENOMEM when memory runs out (then
 * nothing is allocated and the outputs are left as they were). Buffers handed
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

/* The samples of `score`, `*count` of them. */
TONERENDER_API int tonerender_render_samples(const char* score, size_t score_size, int16_t** samples,
                                             size_t* count);

/* The size in bytes of the WAV file of `score`, without rendering it. */
TONERENDER_API int tonerender_wav_size(const char* score, size_t score_size, uint64_t* size);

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
} tonerender_token_effect;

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
