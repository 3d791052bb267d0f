#pragma once
// The single pass over a score's tokens: each token goes through the
// control-token rules, then its tone (frequency 0 for a token that is no note)
// is handed on with the duration now in force.

#include "score/control_tokens.h"
#include "score/tables.h"
#include "score/text.h"

namespace tonerender {

// Calls tone(frequency, duration) once per field of `line`, in order.
template <typename ToneFn>
void WalkScore(TextView line, Tables tables, ToneFn&& tone) {
  FieldCursor cursor(line);
  TextView token;
  while (cursor.Next(token)) {
    ApplyControlToken(tables, token);
    if (!tone(LookupOrZero(tables.NoteTable, token), tables.CurrentDuration)) return;
  }
}

}  // namespace tonerender
