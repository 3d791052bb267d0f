#include "io/descriptor_writes.h"

#include <unistd.h>

#include <cerrno>

namespace tonerender {
namespace {

// The outcome of one write or writev: 1 when bytes went out, 0 to try again
// (EINTR), or else -1 with `error` set.
int Wrote(ssize_t wrote, bool& wrote_any, int& error) {
  if (wrote > 0) {
    wrote_any = true;
    return 1;
  }
  if (wrote < 0 && errno == EINTR) return 0;
  error = wrote == 0 ? EIO : errno;
  return -1;
}

}  // namespace

int WriteAllTo(int fd, const std::uint8_t* bytes, std::size_t count, bool& wrote_any) {
  int error = 0;
  while (count > 0) {
    const ssize_t wrote = ::write(fd, bytes, count);
    const int outcome = Wrote(wrote, wrote_any, error);
    if (outcome < 0) return error;
    if (outcome == 0) continue;
    bytes += wrote;
    count -= static_cast<std::size_t>(wrote);
  }
  return 0;
}

int WriteGatheredTo(int fd, iovec* pieces, std::size_t count, bool& wrote_any) {
  int error = 0;
  while (count > 0) {
    const ssize_t wrote = ::writev(fd, pieces, static_cast<int>(count));
    const int outcome = Wrote(wrote, wrote_any, error);
    if (outcome < 0) return error;
    if (outcome == 0) continue;
    auto left = static_cast<std::size_t>(wrote);
    while (count > 0 && left >= pieces->iov_len) {
      left -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (count > 0) {
      pieces->iov_base = static_cast<std::uint8_t*>(pieces->iov_base) + left;
      pieces->iov_len -= left;
    }
  }
  return 0;
}

}  // namespace tonerender
