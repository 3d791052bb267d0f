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

// Why a field does nothing or gives silence; None when it sounds as written
// or is a length or tempo token that sets a duration above 0. The numbers are
// stable: the C interface hands them out as they are.
//
// The rule behind the zero durations: a piece of a tempo token (T, 1, 2, 3)
// makes the whole note 0, so every length after it is 0 as well and only T1,
// T2 or T3 restore a duration; a piece of a length token alone (L, 4, 6, 8,
// 16) makes only the current duration 0, and the next length or tempo token
// restores it.
enum class ExplainReason : std::uint8_t {
  None = 0,
  EmptyField = 1,              // an empty field
  Blank = 2,                   // a real token with a blank before or after it
  InvisibleCharacter = 3,      // a real token with an invisible character in it (a byte-order mark, say)
  WrongCase = 4,               // a real token in the wrong case ("e2", "l4")
  SharpOrFlatSign = 5,         // a note written with # or b, or a sharp that is the next note ("Es2")
  NoteOutOfRange = 6,          // a note name outside C0..C5
  NoSuchLength = 7,            // L and a number that is no length ("L3", "L32")
  NoSuchTempo = 8,             // T and a number that is no tempo ("T4")
  NotAToken = 9,               // any other text
  TempoPiece = 10,             // T, 1, 2, 3: the whole note and every length become 0
  LengthPiece = 11,            // L, 4, 6, 8, 16: the duration becomes 0
  LengthOfZeroWholeNote = 12,  // a length token after a tempo piece: it gives 0 s
  SilentNote = 13,             // a note while the duration is 0: one silent sample
};

// The last reason there is; every value from None to it has a text and a name.
inline constexpr ExplainReason LastExplainReason = ExplainReason::SilentNote;

// The one sentence that says what a field with this reason did and why; empty
// for a value that is no reason.
TONERENDER_API std::string_view ReasonText(ExplainReason reason);

// The reason's stable kebab-case name ("silent-note"), for JSON and
// JavaScript; "none" for None, empty for a value that is no reason.
TONERENDER_API std::string_view ReasonName(ExplainReason reason);

// TokenEffect::zeroed_by when the field's duration is not 0.
inline constexpr std::uint64_t NoField = UINT64_MAX;

struct TokenEffect {
  std::string token;  // the field as UTF-8; a lone surrogate becomes U+FFFD
  TokenKind kind = TokenKind::Nothing;
  float duration = 0.0f;           // the current duration after this token, seconds
  float frequency = 0.0f;          // Note: the tone's frequency in Hz; otherwise 0
  std::uint64_t first_sample = 0;  // Note: index of its first sample among all samples
  std::uint64_t sample_count = 0;  // Note: its number of samples (1 at duration 0); otherwise 0
  float whole_note = 0.0f;         // the whole note's duration after this token, seconds
  ExplainReason reason = ExplainReason::None;
  // When the duration after this field is 0: the index (from 0) of the field
  // that made it 0, this one or an earlier one; otherwise NoField.
  std::uint64_t zeroed_by = NoField;
  std::string suggestion;  // the token this field nearly is ("E2" for "e2"), as UTF-8; empty when none
};

// One entry per comma field of the first line, in order.
TONERENDER_API std::vector<TokenEffect> ExplainScore(std::string_view score);

}  // namespace tonerender
