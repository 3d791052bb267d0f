#pragma once
// The single pass over a score's tokens: each token's meaning is looked up
// once, its tempo and length steps applied, then its tone (frequency 0 for a
// token that is no note) is handed on with the duration now in force.

#include <utility>

#include "score/text.h"
#include "score/token_meanings.h"

namespace tonerender {

// Calls visit(token, meaning, durations) once per field of `line`, in order,
// with the durations after the token's steps, from those a run starts with.
template <typename VisitFn>
void WalkTokens(TextView line, const Tables& tables, VisitFn&& visit) {
  Durations durations;
  FieldCursor cursor(line);
  TextView token;
  while (cursor.Next(token)) {
    const TokenMeaning& meaning = tables.MeaningOf(token);
    ApplyMeaning(durations, meaning);
    visit(token, meaning, std::as_const(durations));
  }
}

// Calls tone(frequency, duration) once per field of `line`, in order.
template <typename ToneFn>
void WalkScore(TextView line, const Tables& tables, ToneFn&& tone) {
  WalkTokens(line, tables, [&](TextView, const TokenMeaning& meaning, const Durations& durations) {
    tone(meaning.note_hz, durations.current_duration);
  });
}

}  // namespace tonerender
