#include "io/stream_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/descriptor_writes.h"

namespace tonerender {
namespace {

int OpenWriteOnly(const std::string& path, int extra_flags) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | extra_flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool CanSeek(int fd) { return ::lseek(fd, 0, SEEK_CUR) >= 0; }

}  // namespace

// Whether a byte went out matters only to a sink that may remove its file;
// what went down a stream stays there.
int StreamSink::WriteAll(const std::uint8_t* bytes, std::size_t count) {
  if (!fd_.valid()) return EBADF;
  bool wrote_any = false;
  return WriteAllTo(fd_.get(), bytes, count, wrote_any);
}

int StreamSink::WriteGathered(iovec* pieces, std::size_t count) {
  if (!fd_.valid()) return EBADF;
  bool wrote_any = false;
  return WriteGatheredTo(fd_.get(), pieces, count, wrote_any);
}

int StreamSink::Close() {
  if (!fd_.valid()) return EBADF;
  return fd_.Close() != 0 ? errno : 0;
}

StreamOpen OpenIfStream(const std::string& path) {
  StreamOpen result;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return result;
  if (!S_ISFIFO(info.st_mode) && !S_ISSOCK(info.st_mode) && !S_ISCHR(info.st_mode)) return result;
  const int fd = OpenWriteOnly(path, 0);
  if (fd < 0) {
    result.error = IoError{path, errno};
    return result;
  }
  UniqueFd opened(fd);
  // What was opened is what counts: the path may name something else by now.
  struct stat held {};
  if (::fstat(opened.get(), &held) != 0) {
    result.error = IoError{path, errno};
    return result;
  }
  if (S_ISREG(held.st_mode) || CanSeek(opened.get())) return result;
  result.fd = std::move(opened);
  return result;
}

bool IsTerminal(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  const UniqueFd fd(OpenWriteOnly(path, O_NONBLOCK));
  return fd.valid() && ::isatty(fd.get()) == 1;
}

}  // namespace tonerender
