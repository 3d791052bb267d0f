#pragma once
// The single pass over a score's tokens: each token's meaning is looked up
// once, its tempo and length steps applied, then its tone (frequency 0 for a
// token that is no note) is handed on with the duration now in force.

#include "score/control_tokens.h"
#include "score/text.h"

namespace tonerender {

// Calls tone(frequency, duration) once per field of `line`, in order, from
// the durations a run starts with.
template <typename ToneFn>
void WalkScore(TextView line, const Tables& tables, ToneFn&& tone) {
  Durations durations;
  FieldCursor cursor(line);
  TextView token;
  while (cursor.Next(token)) {
    const TokenMeaning& meaning = tables.MeaningOf(token);
    ApplyMeaning(durations, meaning);
    tone(meaning.note_hz, durations.CurrentDuration);
  }
}

}  // namespace tonerender
