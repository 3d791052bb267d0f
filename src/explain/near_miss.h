#pragma once
// Why a field that means nothing means nothing, and the token it nearly is:
// a real token with blanks around it or invisible characters in it, in the
// wrong case, with # or b for a sharp or flat, or a note, length or tempo
// that does not exist.

#include "score/text.h"
#include "score/token_meanings.h"
#include "tonerender/vocabulary.h"

namespace tonerender {

// Blanks: the space, the tab and the other spacing characters of Unicode
// (no-break space, the typographic spaces, the ideographic space).
bool IsBlank(char16_t unit);

// Characters that show no glyph and are no blank: the controls, byte-order
// mark, zero-width and direction marks, soft hyphen, and the like.
bool IsInvisible(char16_t unit);

// The longest field examined for a near miss; a longer one is NotAToken.
inline constexpr std::size_t LongestNearMiss = 64;

// The reason for a field of kind Nothing. `suggestion` is set to the note,
// length or tempo token it nearly is, or emptied when there is none. The
// slips are undone in this order: invisible characters removed, blanks
// trimmed from both ends, the case made that of the tokens (the first letter
// upper case, the rest lower case), a sharp or flat sign read as the note it
// names; the reason is the first slip of those that were needed.
ExplainReason NothingReason(TextView token, Text& suggestion);

}  // namespace tonerender
