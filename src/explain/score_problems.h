#pragma once
// How many fields of a score line do nothing and how many notes are silent:
// what --explain's summary counts, in one walk of the plan's kind, without
// working out why (near_miss.h) or where each field's samples lie.

#include <cstdint>

#include "explain/field_explainer.h"
#include "render/score_walk.h"
#include "score/text.h"
#include "score/token_meanings.h"

namespace tonerender {

struct ScoreProblems {
  std::uint64_t doing_nothing = 0;  // fields of kind Nothing
  std::uint64_t silent_notes = 0;   // notes of duration 0: one silent sample each
  bool any() const { return doing_nothing != 0 || silent_notes != 0; }
};

// One field counted into `problems`: its meaning, and the durations after its
// steps. For a walk of any kind (score_walk.h).
inline void CountProblem(ScoreProblems& problems, const TokenMeaning& meaning, const Durations& durations) {
  const TokenKind kind = KindOf(meaning);
  if (kind == TokenKind::Nothing) ++problems.doing_nothing;
  if (kind == TokenKind::Note && !(durations.current_duration > 0.0f)) ++problems.silent_notes;
}

inline ScoreProblems CountProblems(TextView line) {
  ScoreProblems problems;
  WalkTokens(line, [&](TextView, const TokenMeaning& meaning, const Durations& durations) {
    CountProblem(problems, meaning, durations);
  });
  return problems;
}

}  // namespace tonerender
