/* render_wav SCORE OUTPUT [MIDI [FLAC]]: writes the WAV file of the score
 * file SCORE to OUTPUT, its MIDI file to MIDI and its FLAC file to FLAC when
 * given (the library writing the file itself), through the installed C
 * interface, found with pkg-config; checks on
 * the way that the library loaded is the version of the installed headers,
 * and that tonerender_wav_size and tonerender_explain_score agree with the
 * file. */

#include <tonerender/tonerender_c.h>
#include <tonerender/version.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char* read_all(const char* path, size_t* size) {
  FILE* in = fopen(path, "rb");
  if (in == NULL) return NULL;
  size_t capacity = 4096;
  char* bytes = malloc(capacity);
  *size = 0;
  size_t got;
  while (bytes != NULL && (got = fread(bytes + *size, 1, capacity - *size, in)) > 0) {
    *size += got;
    if (*size == capacity) {
      capacity *= 2;
      char* larger = realloc(bytes, capacity);
      if (larger == NULL) free(bytes);
      bytes = larger;
    }
  }
  fclose(in);
  return bytes;
}

static int write_file(const char* path, const unsigned char* bytes, size_t size) {
  FILE* out = fopen(path, "wb");
  const int written = out != NULL && fwrite(bytes, 1, size, out) == size;
  return out != NULL && fclose(out) == 0 && written;
}

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    fprintf(stderr, "usage: render_wav SCORE OUTPUT [MIDI [FLAC]]\n");
    return 2;
  }
  if (strcmp(tonerender_version(), TONERENDER_VERSION_STRING) != 0) {
    fprintf(stderr, "render_wav: library %s, headers %s\n", tonerender_version(), TONERENDER_VERSION_STRING);
    return 1;
  }
  size_t score_size = 0;
  char* score = read_all(argv[1], &score_size);
  if (score == NULL) return 1;

  unsigned char* wav = NULL;
  size_t wav_size = 0;
  uint64_t expected_size = 0;
  tonerender_token_effect* effects = NULL;
  size_t count = 0;
  if (tonerender_render_wav(score, score_size, &wav, &wav_size) != 0 ||
      tonerender_wav_size(score, score_size, &expected_size) != 0 ||
      tonerender_explain_score(score, score_size, &effects, &count) != 0) {
    fprintf(stderr, "render_wav: out of memory\n");
    return 1;
  }
  unsigned char* midi = NULL;
  size_t midi_size = 0;
  if (argc >= 4 && tonerender_render_midi(score, score_size, &midi, &midi_size) != 0) {
    fprintf(stderr, "render_wav: no MIDI file\n");
    return 1;
  }
  if (argc == 5) {
    const int status = tonerender_render_format_file(score, score_size, argv[4], TONERENDER_FORMAT_FLAC);
    if (status != 0) {
      const char* unavailable = tonerender_format_unavailable(TONERENDER_FORMAT_FLAC);
      fprintf(stderr, "render_wav: %s: %s\n", unavailable != NULL ? unavailable : argv[4], strerror(status));
      return 1;
    }
  }
  uint64_t samples = 0;
  for (size_t i = 0; i < count; ++i) samples += effects[i].sample_count;
  tonerender_free(effects);
  free(score);
  if (expected_size != wav_size || 44 + 2 * samples != wav_size) {
    fprintf(stderr, "render_wav: sizes disagree\n");
    return 1;
  }

  const int written =
      write_file(argv[2], wav, wav_size) && (argc < 4 || write_file(argv[3], midi, midi_size));
  tonerender_free(wav);
  tonerender_free(midi);
  return written ? 0 : 1;
}
