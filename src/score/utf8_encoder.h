#pragma once
// Score text written back as UTF-8, for callers that show a token.

#include <string>

#include "score/text.h"

namespace tonerender {

// UTF-16 code units as UTF-8: a surrogate pair becomes one four-byte
// character, and a surrogate without its partner becomes U+FFFD, so that the
// result is always valid UTF-8.
std::string Utf8Of(TextView text);

// Utf8Of appended to `out`, for a caller that writes many tokens into one
// buffer.
void AppendUtf8(TextView text, std::string& out);

}  // namespace tonerender
