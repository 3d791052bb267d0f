#include <string_view>

#include "score/score_reader.h"

namespace tonerender {

std::string_view FirstLine(std::string_view bytes) {
  const std::size_t end = bytes.find_first_of(std::string_view("\r\n\0", 3));
  return bytes.substr(0, end);
}

}  // namespace tonerender
