#pragma once
// The single pass over a score's tokens: each token goes through the
// control-token rules, then its tone (frequency 0 for a token that is no note)
// is handed on with the duration now in force.

#include <memory>

#include "score/control_tokens.h"
#include "score/tables.h"
#include "score/text.h"
#include "score/token_meanings.h"

namespace tonerender {

// Calls tone(frequency, duration) once per field of `line`, in order.
template <typename ToneFn>
void WalkScore(TextView line, Tables tables, ToneFn&& tone) {
  const auto meanings = std::make_unique<TokenMeanings>(tables);
  FieldCursor cursor(line);
  TextView token;
  while (cursor.Next(token)) {
    const TokenMeaning meaning = meanings->Of(token);
    ApplyControlSteps(tables, token, meaning);
    tone(meaning.note_hz, tables.CurrentDuration);
  }
}

}  // namespace tonerender
