#include "score/control_tokens.h"

namespace tonerender {

const Tables& BuildTables() {
  static constexpr Tables tables;
  return tables;
}

void ApplyControlToken(Durations& durations, TextView token) {
  ApplyMeaning(durations, BuildTables().MeaningOf(token));
}

}  // namespace tonerender
