#include "io/stream_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/path_walk.h"

namespace tonerender {
namespace {

// The stream that `path` leads to, opened write-only: `stream` is false when
// the walk fails or the name at its end is no FIFO, socket or character
// device (nothing at all, say), or, with `devices_only`, no character
// device: a FIFO opened merely to look at would be taken by its reader for
// the writer. `error` is the errno when it is one but could
// not be opened. The owner rule holds for every link on the way
// (io/path_walk.h), for a stream as for a file.
struct FoundStream {
  UniqueFd fd;
  bool stream = false;
  int error = 0;
};

FoundStream OpenStream(const std::string& path, int extra_flags, bool devices_only) {
  FoundStream found;
  WalkedPath walked;
  if (WalkPath(path, walked) != 0) return found;
  struct stat info {};
  if (::fstatat(walked.directory.get(), walked.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return found;
  const bool device = S_ISCHR(info.st_mode);
  if (!device && (devices_only || (!S_ISFIFO(info.st_mode) && !S_ISSOCK(info.st_mode)))) return found;
  found.stream = true;
  int fd = -1;
  do {
    fd = ::openat(walked.directory.get(), walked.name.c_str(),
                  O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC | extra_flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) found.error = errno;
  found.fd = UniqueFd(fd);
  return found;
}

bool CanSeek(int fd) { return ::lseek(fd, 0, SEEK_CUR) >= 0; }

}  // namespace

StreamOpen OpenIfStream(const std::string& path) {
  StreamOpen result;
  // A walk that fails is OutputFile's to report, as is a path that leads to
  // no stream.
  FoundStream found = OpenStream(path, 0, false);
  if (!found.stream) return result;
  if (found.error != 0) {
    result.error = IoError{path, found.error};
    return result;
  }
  UniqueFd opened = std::move(found.fd);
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

bool IsTerminalDescriptor(int fd) { return ::isatty(fd) == 1; }

bool IsTerminal(const std::string& path) {
  const FoundStream found = OpenStream(path, O_NONBLOCK, true);
  return found.fd.valid() && ::isatty(found.fd.get()) == 1;
}

}  // namespace tonerender
