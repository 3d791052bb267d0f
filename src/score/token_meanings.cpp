#include "score/token_meanings.h"

namespace tonerender {

// Declared extern in the header, so this constant has one definition for the
// whole program; built while compiling, it is in place before any code runs.
constexpr TokenMeaningTable BuiltInMeanings;

}  // namespace tonerender
