/*
 * Reads symbolic link targets through one retry loop, shared by a look-up by path and one by open
 * descriptor.
 */
#include "io/read_link.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace tonerender {

namespace {

std::optional<std::string> ReadLinkAt(int directory, const char* name) {
  std::vector<char> buffer(255);
  while (true) {
    const ssize_t got = ::readlinkat(directory, name, buffer.data(), buffer.size());
    if (got < 0) return std::nullopt;
    const auto length = static_cast<std::size_t>(got);
    // A read that fills the buffer may have been cut short.
    if (length < buffer.size()) return std::string(buffer.data(), length);
    // A 255-byte target fills the first buffer, so it is read again into 511 bytes.
    buffer.resize(length + 256);
  }
}

}  // namespace

std::optional<std::string> ReadLinkWhole(const std::string& link) {
  return ReadLinkAt(AT_FDCWD, link.c_str());
}

// The empty name makes readlinkat read the link held by the descriptor itself.
std::optional<std::string> ReadLinkWhole(int link_fd) { return ReadLinkAt(link_fd, ""); }

}  // namespace tonerender
