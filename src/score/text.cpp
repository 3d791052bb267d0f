#include "score/text.h"

namespace tonerender {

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
