// Preloaded into the program to make chosen system calls fail: libfiu offers
// no failure point for lseek, fstat and flock, and none that fails only the
// n-th call of open, write or writev.
//
// TONERENDER_FAIL_CALL=NAME:N:ERRNO[,NAME:N:ERRNO...] makes the N-th call
// (from 1) of NAME (open, flock, lseek, fstat, write, writev or madvise) made by the program
// return -1 with errno set to ERRNO; every other call goes through unchanged.
// NAME pthread_create fails the N-th thread start, returning ERRNO as that
// function does.
//
// TONERENDER_PAUSE_DIR=DIR stops the program before its first write to a
// file (a descriptor past 2): it makes the directory DIR/paused and goes on
// once DIR/go exists, or after 30 seconds.

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Target {
  std::string name;
  long call = 0;
  int error = 0;
};

std::array<Target, 4> ReadTargets() {
  std::array<Target, 4> targets;
  const char* rest = std::getenv("TONERENDER_FAIL_CALL");
  for (Target& target : targets) {
    if (rest == nullptr || *rest == '\0') break;
    const char* colon = std::strchr(rest, ':');
    if (colon == nullptr) break;
    target.name.assign(rest, static_cast<std::size_t>(colon - rest));
    char* end = nullptr;
    target.call = std::strtol(colon + 1, &end, 10);
    if (end != nullptr && *end == ':') target.error = static_cast<int>(std::strtol(end + 1, &end, 10));
    rest = end != nullptr && *end == ',' ? end + 1 : nullptr;
  }
  return targets;
}

// True when this call of `name` is one to fail; counts the calls.
bool ShouldFail(const char* name, long& calls) {
  static const std::array<Target, 4> targets = ReadTargets();
  ++calls;
  for (const Target& target : targets) {
    if (target.name == name && target.call == calls) {
      errno = target.error;
      return true;
    }
  }
  return false;
}

void PauseBeforeFirstWrite(int fd) {
  static bool paused = false;
  const char* dir = std::getenv("TONERENDER_PAUSE_DIR");
  if (paused || dir == nullptr || fd <= 2) return;
  paused = true;
  const int saved = errno;
  ::mkdir((std::string(dir) + "/paused").c_str(), 0755);
  const std::string go = std::string(dir) + "/go";
  const timespec millisecond{0, 1000000};
  for (int i = 0; i < 30000 && ::access(go.c_str(), F_OK) != 0; ++i) ::nanosleep(&millisecond, nullptr);
  errno = saved;
}

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  static long calls = 0;
  static const auto next = Next<int (*)(const char*, int, ...)>("open");
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  if (ShouldFail("open", calls)) return -1;
  return next(path, flags, mode);
}

int flock(int fd, int operation) {
  static long calls = 0;
  static const auto next = Next<int (*)(int, int)>("flock");
  if (ShouldFail("flock", calls)) return -1;
  return next(fd, operation);
}

off_t lseek(int fd, off_t offset, int whence) {
  static long calls = 0;
  static const auto next = Next<off_t (*)(int, off_t, int)>("lseek");
  if (ShouldFail("lseek", calls)) return -1;
  return next(fd, offset, whence);
}

int fstat(int fd, struct stat* info) {
  static long calls = 0;
  static const auto next = Next<int (*)(int, struct stat*)>("fstat");
  if (ShouldFail("fstat", calls)) return -1;
  return next(fd, info);
}

ssize_t write(int fd, const void* bytes, size_t count) {
  static long calls = 0;
  static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  PauseBeforeFirstWrite(fd);
  if (ShouldFail("write", calls)) return -1;
  return next(fd, bytes, count);
}

ssize_t writev(int fd, const struct iovec* pieces, int count) {
  static long calls = 0;
  static const auto next = Next<ssize_t (*)(int, const struct iovec*, int)>("writev");
  PauseBeforeFirstWrite(fd);
  if (ShouldFail("writev", calls)) return -1;
  return next(fd, pieces, count);
}

int madvise(void* address, size_t length, int advice) {
  static long calls = 0;
  static const auto next = Next<int (*)(void*, size_t, int)>("madvise");
  if (ShouldFail("madvise", calls)) return -1;
  return next(address, length, advice);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  static long calls = 0;
  static const auto next =
      Next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
  if (ShouldFail("pthread_create", calls)) return errno;
  return next(thread, attributes, start, argument);
}

}  // extern "C"
