#pragma once
// tonerender as a library: a score in, its samples or its WAV file out.
//
// A score is the bytes of a notes.txt file. Only its first line counts (up to
// the first CR, LF or NUL), decoded from UTF-8 and split at commas exactly as
// the tonerender program does, so every function here agrees with the file the
// program writes for the same bytes.
//
// Out of memory is std::bad_alloc; nothing else can fail. Calls share no
// state and may run on several threads at once.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tonerender/tonerender_export.h"

namespace tonerender {

// The samples of the whole score, in order: what follows the 44-byte header.
TONERENDER_API std::vector<std::int16_t> RenderSamples(std::string_view score);

// The complete file the program writes for `score` when no older file stands
// at its path: the header, both size fields filled in (saturated at
// 0xFFFFFFFF as the program saturates them), then the samples little-endian.
TONERENDER_API std::vector<std::uint8_t> RenderWav(std::string_view score);

// Called now and then while a score renders: `done` of `total` units of work
// so far (total > 0; done rises to total, and the last call has done == total).
// It is called from the thread that called RenderWav only; an exception it
// throws leaves RenderWav. A unit is a byte: the file's bytes, plus two per
// sample of each distinct tone, rendered once while the file is put together.
using RenderProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// RenderWav, reporting its progress.
TONERENDER_API std::vector<std::uint8_t> RenderWav(std::string_view score, const RenderProgress& progress);

// The size in bytes of RenderWav(score), worked out without rendering.
TONERENDER_API std::uint64_t WavSize(std::string_view score);

// What one comma field of the score did.
enum class TokenKind : std::uint8_t {
  Note,          // a note name: it sounds for the current duration
  Length,        // L1, L2, L4, L8, L16: the current duration becomes that length
  Tempo,         // T1, T2, T3: the whole note and the current duration change
  ZeroDuration,  // a piece of a tempo or length token (T, L, 4, ...): the duration becomes 0
  Nothing,       // any other text: no effect at all
};

struct TokenEffect {
  std::string token;  // the field as UTF-8; a lone surrogate becomes U+FFFD
  TokenKind kind = TokenKind::Nothing;
  float duration = 0.0f;           // the current duration after this token, seconds
  float frequency = 0.0f;          // Note: the tone's frequency in Hz; otherwise 0
  std::uint64_t first_sample = 0;  // Note: index of its first sample among all samples
  std::uint64_t sample_count = 0;  // Note: its number of samples (1 at duration 0); otherwise 0
};

// One entry per comma field of the first line, in order.
TONERENDER_API std::vector<TokenEffect> ExplainScore(std::string_view score);

}  // namespace tonerender
