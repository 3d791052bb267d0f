// The public names of the reasons' words, which the library hands out as the
// explaining parts of the renderer hold them.

#include "explain/reason_words.h"
#include "tonerender/tonerender.h"

namespace tonerender {

std::string_view ReasonText(ExplainReason reason) { return ReasonSentence(reason); }

std::string_view ReasonName(ExplainReason reason) { return ReasonStableName(reason); }

}  // namespace tonerender
