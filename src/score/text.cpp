#include "score/text.h"

namespace tonerender {

std::size_t FieldCount(TextView line) { return CountOccurrences(line, u",") + 1; }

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
