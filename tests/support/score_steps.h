#pragma once
// One step of a score at a time, for the tests and fuzzers that check the
// program's single walk (render/score_walk.h) piece by piece.

#include <cstddef>

#include "score/text.h"
#include "score/token_meanings.h"

namespace tonerender {

// ApplyMeaning with the token's meaning from MeaningOf.
inline void ApplyControlToken(Durations& durations, TextView token) {
  ApplyMeaning(durations, MeaningOf(token));
}

// Field `index` counted from 1, as an unchanged copy; empty outside
// 1..FieldCount. Each call scans from the start of the line.
inline Text FieldAt(TextView line, std::size_t index) {
  if (index < 1) return {};
  FieldCursor cursor(line);
  TextView field;
  for (std::size_t i = 1; cursor.Next(field); ++i) {
    if (i == index) return Text(field);
  }
  return {};
}

}  // namespace tonerender
