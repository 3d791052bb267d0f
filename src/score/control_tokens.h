#pragma once
// How tempo and length tokens change the current duration.

#include "score/tables.h"
#include "score/text.h"

namespace tonerender {

// The texts searched for a token: a token that occurs anywhere in one of them
// triggers that list's step.
inline constexpr TextView TempoList = u"T1,T2,T3";
inline constexpr TextView LengthList = u"L1,L2,L4,L8,L16";

// What a token does; it depends on the token's text alone.
struct TokenMeaning {
  bool tempo_step;   // the token occurs in TempoList
  bool length_step;  // the token occurs in LengthList
  float note_hz;     // LookupOrZero(NoteTable, token)
};

TokenMeaning MeaningOf(const Tables& tables, TextView token);

// Tempo step, then length step, each when the token triggers it: the step sets
// CurrentDuration to the token's exact-key value (0.0 when the token only
// occurs inside the list, such as "T" or "4"); the tempo step also recomputes
// the lengths from the new duration.
void ApplyControlSteps(Tables& tables, TextView token, const TokenMeaning& meaning);

// ApplyControlSteps with the token's own meaning. Other tokens change nothing.
void ApplyControlToken(Tables& tables, TextView token);

}  // namespace tonerender
