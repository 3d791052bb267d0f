#include "score/token_meanings.h"

namespace tonerender {

const Tables& BuiltInTables() {
  static constexpr Tables tables;
  return tables;
}

}  // namespace tonerender
