#pragma once
// Reading a symbolic link's target.

#include <optional>
#include <string>

namespace tonerender {

// The target of the symbolic link `link`, read whole however long: the buffer
// starts at 255 bytes and, while a read fills it exactly, grows to the bytes
// read plus 256 and the link is read again. Empty optional when a read fails
// (errno tells why); running out of memory throws std::bad_alloc, so that it
// is never taken for a link that cannot be read.
[[nodiscard]] std::optional<std::string> ReadLinkWhole(const std::string& link);

// The same for the link that `link_fd` holds, opened with O_PATH and
// O_NOFOLLOW: the target of that very link, whatever its name now leads to.
std::optional<std::string> ReadLinkWhole(int link_fd);

}  // namespace tonerender
