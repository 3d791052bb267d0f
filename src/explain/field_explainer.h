#pragma once
// What each field of a score line did, worked out in the one walk the plan
// takes: its kind, the durations after it, where a note's samples lie and,
// for a field that does nothing or gives silence, the reason, the field that
// made the duration 0 and the token it nearly is. One field is in hand at a
// time, so a line of any length is explained in memory of its own size.

#include <cstdint>
#include <utility>

#include "audio/tone.h"
#include "explain/near_miss.h"
#include "render/score_walk.h"
#include "score/text.h"
#include "score/token_meanings.h"
#include "tonerender/vocabulary.h"

namespace tonerender {

// A step's value is non-zero exactly when the token is a key of that step's
// table (T1..T3, L1..L16); any other token that triggers a step sets 0.
constexpr TokenKind KindOf(const TokenMeaning& meaning) {
  if (meaning.tempo_step && meaning.whole_note > 0.0f) return TokenKind::Tempo;
  if (meaning.length_step && meaning.length_fraction > 0.0f) return TokenKind::Length;
  if (meaning.tempo_step || meaning.length_step) return TokenKind::ZeroDuration;
  return meaning.note_hz > 0.0f ? TokenKind::Note : TokenKind::Nothing;
}

// TokenEffect with the token as a view into the line.
struct FieldExplanation {
  std::uint64_t index = 0;  // from 0
  TextView token;
  TokenKind kind = TokenKind::Nothing;
  float duration = 0.0f;
  float whole_note = 0.0f;
  float frequency = 0.0f;
  std::uint64_t first_sample = 0;
  std::uint64_t sample_count = 0;
  ExplainReason reason = ExplainReason::None;
  std::uint64_t zeroed_by = NoField;
  Text suggestion;
};

// Calls each(field) once per field of `line`, in order, with a
// FieldExplanation that lives until the next call.
template <typename EachFn>
void ExplainFields(TextView line, EachFn&& each) {
  FieldExplanation field;
  // The fields that made the whole note and the current duration 0, while they are.
  std::uint64_t whole_zeroed_by = NoField;
  std::uint64_t duration_zeroed_by = NoField;
  std::uint64_t next_sample = 0;
  // Durations change seldom: a note's sample count is worked out once per run of them.
  float counted_duration = -1.0f;
  std::uint64_t counted_samples = 0;
  std::uint64_t index = 0;
  WalkTokens(line, [&](TextView token, const TokenMeaning& meaning, const Durations& durations) {
    if (meaning.tempo_step)
      whole_zeroed_by = duration_zeroed_by = meaning.whole_note > 0.0f ? NoField : index;
    if (meaning.length_step) duration_zeroed_by = meaning.length_fraction > 0.0f ? whole_zeroed_by : index;

    field.index = index++;
    field.token = token;
    field.kind = KindOf(meaning);
    field.duration = durations.current_duration;
    field.whole_note = durations.whole_note;
    field.zeroed_by = durations.current_duration > 0.0f ? NoField : duration_zeroed_by;
    field.frequency = 0.0f;
    field.first_sample = 0;
    field.sample_count = 0;
    field.reason = ExplainReason::None;
    field.suggestion.clear();
    switch (field.kind) {
      case TokenKind::Note:
        if (durations.current_duration != counted_duration) {
          counted_duration = durations.current_duration;
          counted_samples = NoteSampleCount(counted_duration);
        }
        field.frequency = meaning.note_hz;
        field.first_sample = next_sample;
        field.sample_count = counted_samples;
        next_sample += counted_samples;
        if (!(durations.current_duration > 0.0f)) field.reason = ExplainReason::SilentNote;
        break;
      case TokenKind::Length:
        if (!(durations.current_duration > 0.0f)) field.reason = ExplainReason::LengthOfZeroWholeNote;
        break;
      case TokenKind::Tempo:
        break;
      case TokenKind::ZeroDuration:
        field.reason = meaning.tempo_step ? ExplainReason::TempoPiece : ExplainReason::LengthPiece;
        break;
      case TokenKind::Nothing:
        field.reason = NothingReason(token, field.suggestion);
        break;
    }
    each(std::as_const(field));
  });
}

}  // namespace tonerender
