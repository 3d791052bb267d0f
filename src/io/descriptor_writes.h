#pragma once
// Writing every byte to a file descriptor, a short write resumed where it
// stopped and EINTR retried: the loop of every sink that writes a descriptor.

#include <cstddef>
#include <cstdint>

#include "io/gathered_pieces.h"

namespace tonerender {

// Writes `count` bytes to `fd`. Returns 0 once all are out, or the errno of
// the failure; a write of nothing is EIO. `wrote_any` becomes true as soon as
// a byte has gone out.
[[nodiscard]] int WriteAllTo(int fd, const std::uint8_t* bytes, std::size_t count, bool& wrote_any);

// Writes the bytes of `count` pieces (at most IOV_MAX) to `fd` in order, as
// WriteAllTo does; the pieces are changed on the way.
[[nodiscard]] int WriteGatheredTo(int fd, iovec* pieces, std::size_t count, bool& wrote_any);

}  // namespace tonerender
