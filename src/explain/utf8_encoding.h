#pragma once
// Score text back as UTF-8, for anything that shows a token to people or
// hands it to another program.

#include <string>

#include "score/text.h"

namespace tonerender {

// Appends `text` to `out` as UTF-8: a surrogate pair becomes its one
// character, a surrogate without its partner U+FFFD.
void AppendUtf8(TextView text, std::string& out);

// AppendUtf8 into a string of its own.
std::string Utf8Of(TextView text);

}  // namespace tonerender
