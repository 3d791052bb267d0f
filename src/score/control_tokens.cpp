#include "score/control_tokens.h"

namespace tonerender {

TokenMeaning MeaningOf(const Tables& tables, TextView token) {
  return {CountOccurrences(TempoList, token) >= 1, CountOccurrences(LengthList, token) >= 1,
          LookupOrZero(tables.NoteTable, token)};
}

void ApplyControlSteps(Tables& tables, TextView token, const TokenMeaning& meaning) {
  if (meaning.tempo_step) {
    tables.CurrentDuration = LookupOrZero(tables.TempoTable, token);
    RecomputeLengths(tables, tables.CurrentDuration);
  }
  if (meaning.length_step) {
    tables.CurrentDuration = LookupOrZero(tables.LengthTable, token);
  }
}

void ApplyControlToken(Tables& tables, TextView token) {
  ApplyControlSteps(tables, token, MeaningOf(tables, token));
}

}  // namespace tonerender
