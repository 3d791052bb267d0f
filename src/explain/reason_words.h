#pragma once
// The words for each reason of ExplainReason, written once for the library,
// the program's --explain and the playground alike: the sentence a reader is
// shown and the stable kebab-case name a program matches on; and the name of
// each kind of token, as --explain and the language server show it.

#include <string_view>

#include "tonerender/vocabulary.h"

namespace tonerender {

// The one sentence that says what a field with this reason did and why; empty
// for None and for a value that is no reason.
std::string_view ReasonSentence(ExplainReason reason);

// The reason's stable kebab-case name ("silent-note"); "none" for None, empty
// for a value that is no reason.
std::string_view ReasonStableName(ExplainReason reason);

// The kind's name as shown ("note", "zero-duration", "nothing").
std::string_view KindName(TokenKind kind);

}  // namespace tonerender
