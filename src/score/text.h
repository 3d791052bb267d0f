#pragma once
// Score text: UTF-16 code units compared unit for unit, with nothing trimmed,
// case-folded or normalised.

#include <cstddef>
#include <string>
#include <string_view>

namespace tonerender {

using Text = std::u16string;
using TextView = std::u16string_view;

// Non-overlapping matches of `pattern` in `text`, scanning left to right; each
// text ends at its first zero unit, and an empty pattern matches nothing.
// Usable while compiling: the table of token meanings is derived with it.
constexpr std::size_t CountOccurrences(TextView text, TextView pattern) {
  const auto units_before_zero = [](TextView view) {
    std::size_t length = 0;
    while (length < view.size() && view[length] != u'\0') ++length;
    return length;
  };
  const std::size_t text_length = units_before_zero(text);
  const std::size_t pattern_length = units_before_zero(pattern);
  if (pattern_length == 0 || pattern_length > text_length) return 0;
  std::size_t count = 0;
  std::size_t at = 0;
  while (at + pattern_length <= text_length) {
    std::size_t matched = 0;
    while (matched < pattern_length && text[at + matched] == pattern[matched]) ++matched;
    if (matched == pattern_length) {
      ++count;
      at += pattern_length;
    } else {
      ++at;
    }
  }
  return count;
}

// Commas plus one: every line, the empty one included, has at least one field.
std::size_t FieldCount(TextView line);

// Walks the fields of a line in order, FieldCount(line) of them, in time linear
// in the line's length; like every text here, the line ends at its first zero
// unit. The views point into the line.
class FieldCursor {
 public:
  explicit FieldCursor(TextView line) : rest_(line.substr(0, line.find(u'\0'))) {}

  // Stores the next field in `field` and returns true, or returns false after the last.
  bool Next(TextView& field);

 private:
  TextView rest_;
  bool done_ = false;
};

}  // namespace tonerender
