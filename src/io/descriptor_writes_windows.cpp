#include <algorithm>
#include <cerrno>

#include "io/descriptor_writes.h"
#include "io/handles_windows.h"

namespace tonerender {

// WriteFile on the descriptor's handle, past the C run-time: no byte is
// translated, whatever mode the descriptor is in. A write takes at most
// 1 GiB (its count is 32 bits); the rest follows in the next.
int WriteAllTo(int fd, const std::uint8_t* bytes, std::size_t count, bool& wrote_any) {
  const HANDLE handle = HandleOfDescriptor(fd);
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  constexpr std::size_t MostInOneWrite = std::size_t{1} << 30;
  while (count > 0) {
    DWORD wrote = 0;
    if (::WriteFile(handle, bytes, static_cast<DWORD>(std::min(count, MostInOneWrite)), &wrote, nullptr) ==
        0) {
      return ErrnoOfLastError();
    }
    if (wrote == 0) return EIO;
    wrote_any = true;
    bytes += wrote;
    count -= wrote;
  }
  return 0;
}

// Windows has no gathered write for a file opened as these are: the pieces
// go out one after another, in order.
int WriteGatheredTo(int fd, iovec* pieces, std::size_t count, bool& wrote_any) {
  for (std::size_t i = 0; i < count; ++i) {
    if (const int error = WriteAllTo(fd, static_cast<const std::uint8_t*>(pieces[i].iov_base),
                                     pieces[i].iov_len, wrote_any)) {
      return error;
    }
  }
  return 0;
}

}  // namespace tonerender
