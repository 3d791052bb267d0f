#include "io/read_link.h"

#include <unistd.h>

#include <vector>

namespace tonerender {

std::optional<std::string> ReadLinkWhole(const std::string& link) {
  std::vector<char> buffer(255);
  while (true) {
    const ssize_t got = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (got < 0) return std::nullopt;
    const auto length = static_cast<std::size_t>(got);
    // A read that fills the buffer may have been cut short.
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(length + 256);
  }
}

}  // namespace tonerender
