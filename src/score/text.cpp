#include "score/text.h"

namespace tonerender {
namespace {

// Plain loops over the units: every token of a score is counted in the short
// tempo and length lists, and these beat the generic character traits there.
std::size_t UnitsBeforeZero(TextView text) {
  std::size_t length = 0;
  while (length < text.size() && text[length] != u'\0') ++length;
  return length;
}

bool MatchesAt(const char16_t* text, const char16_t* pattern, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] != pattern[i]) return false;
  }
  return true;
}

}  // namespace

std::size_t CountOccurrences(TextView text, TextView pattern) {
  const std::size_t text_length = UnitsBeforeZero(text);
  const std::size_t pattern_length = UnitsBeforeZero(pattern);
  if (pattern_length == 0 || pattern_length > text_length) return 0;
  std::size_t count = 0;
  std::size_t at = 0;
  while (at + pattern_length <= text_length) {
    if (MatchesAt(text.data() + at, pattern.data(), pattern_length)) {
      ++count;
      at += pattern_length;
    } else {
      ++at;
    }
  }
  return count;
}

std::size_t FieldCount(TextView line) { return CountOccurrences(line, u",") + 1; }

Text FieldAt(TextView line, std::size_t index) {
  if (index < 1) return {};
  FieldCursor cursor(line);
  TextView field;
  for (std::size_t i = 1; cursor.Next(field); ++i) {
    if (i == index) return Text(field);
  }
  return {};
}

bool FieldCursor::Next(TextView& field) {
  if (done_) return false;
  const std::size_t comma = rest_.find(u',');
  if (comma == TextView::npos) {
    field = rest_;
    done_ = true;
  } else {
    field = rest_.substr(0, comma);
    rest_.remove_prefix(comma + 1);
  }
  return true;
}

}  // namespace tonerender
