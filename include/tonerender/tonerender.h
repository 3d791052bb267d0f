#pragma once
// tonerender as a library: a score in, its samples, its WAV file or its MIDI
// file out.
//
// A score is the bytes of a notes.txt file. Only its first line counts (up to
// the first CR, LF or NUL), decoded from UTF-8 and split at commas exactly as
// the tonerender program does, so every function here agrees with the file the
// program writes for the same bytes.
//
// Out of memory is std::bad_alloc; nothing else can fail but RenderMidi's
// std::length_error below. Calls share no state and may run on several
// threads at once.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tonerender/tonerender_export.h"
#include "tonerender/vocabulary.h"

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

// The Standard MIDI File the program writes for `score` with `-o FILE.mid`:
// format 0, one track, the same bytes on every platform (a tempo event for
// each tempo token, a note-on and note-off for each note, "P" as a rest, a
// note of zero duration as nothing). std::length_error when the track would
// outgrow a chunk's 32-bit length, which the program refuses too (EFBIG).
TONERENDER_API std::vector<std::uint8_t> RenderMidi(std::string_view score);

// What a field of the score did and why (TokenKind, ExplainReason, NoField):
// tonerender/vocabulary.h, included above.

// The one sentence that says what a field with this reason did and why; empty
// for a value that is no reason.
TONERENDER_API std::string_view ReasonText(ExplainReason reason);

// The reason's stable kebab-case name ("silent-note"), for JSON and
// JavaScript; "none" for None, empty for a value that is no reason.
TONERENDER_API std::string_view ReasonName(ExplainReason reason);

// What one comma field of the score did.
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
