#include "score/control_tokens.h"

namespace tonerender {

void ApplyControlToken(Tables& tables, TextView token) {
  if (CountOccurrences(TempoList, token) >= 1) {
    tables.CurrentDuration = LookupOrZero(tables.TempoTable, token);
    RecomputeLengths(tables, tables.CurrentDuration);
  }
  if (CountOccurrences(LengthList, token) >= 1) {
    tables.CurrentDuration = LookupOrZero(tables.LengthTable, token);
  }
}

}  // namespace tonerender
