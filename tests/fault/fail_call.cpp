// Preloaded into the program to make chosen system calls fail: libfiu offers
// no failure point for lseek, fstat and flock, and none that fails only the
// n-th call of open, write or writev.
//
// TONERENDER_FAIL_CALL=NAME:N:ERRNO[,NAME:N:ERRNO...] makes the N-th call
// (from 1) of NAME (open, openat, tmpfile, linkat, flock, lseek, fstat,
// fallocate, write, writev or madvise) made by the program
// return -1 with errno set to ERRNO; every other call goes through unchanged.
// NAME short-write (short-writev) makes the N-th write (writev) take only
// ERRNO of its bytes and succeed. NAME pthread_create fails the N-th thread start, returning ERRNO as that
// function does. NAME helper-madvise fails the N-th madvise made by a thread
// other than the first; until it has been made, a madvise of the first
// thread after a thread start waits for it (up to 30 seconds), so that the
// call that fails is a helper's however the threads are scheduled.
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

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

const std::array<Target, 4>& Targets() {
  static const std::array<Target, 4> targets = ReadTargets();
  return targets;
}

// True when this call of `name` is one to fail; counts the calls, which the
// program's threads may make at once.
bool ShouldFail(const char* name, std::atomic<long>& calls) {
  const long call = ++calls;
  for (const Target& target : Targets()) {
    if (target.name == name && target.call == call) {
      errno = target.error;
      return true;
    }
  }
  return false;
}

// The bytes that this call of write or writev (`name`), the `calls`-th,
// passes on: a target short-write:N:BYTES (short-writev:N:BYTES) lets the
// N-th call take at most BYTES of its bytes, as a call that comes back short
// does.
size_t ShortWriteCount(const char* name, const std::atomic<long>& calls, size_t count) {
  const long call = calls;
  for (const Target& target : Targets()) {
    if (target.name == name && target.call == call) {
      return std::min(count, static_cast<size_t>(target.error));
    }
  }
  return count;
}

bool OnFirstThread() { return ::gettid() == ::getpid(); }

std::atomic<long> threads_started{0};
std::atomic<bool> helper_call_failed{false};

// Waits, on the first thread once a thread has been started, until a
// helper-madvise call has failed, when one is to fail.
void AwaitHelperFailure() {
  const bool awaited = std::any_of(Targets().begin(), Targets().end(),
                                   [](const Target& target) { return target.name == "helper-madvise"; });
  if (!awaited || !OnFirstThread() || threads_started.load() == 0) return;
  const int saved = errno;
  const timespec millisecond{0, 1000000};
  for (int i = 0; i < 30000 && !helper_call_failed.load(); ++i) ::nanosleep(&millisecond, nullptr);
  errno = saved;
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
  static std::atomic<long> calls{0};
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

// The output's own opens (openat): look-ups of the path's names (O_PATH) are
// neither counted nor failed; "tmpfile" counts and fails the opens that make
// an unnamed file (O_TMPFILE), "openat" every other.
int openat(int directory, const char* path, int flags, ...) {
  static std::atomic<long> calls{0};
  static std::atomic<long> unnamed_calls{0};
  static const auto next = Next<int (*)(int, const char*, int, ...)>("openat");
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  if ((flags & O_PATH) == 0) {
    const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
    if (ShouldFail(unnamed ? "tmpfile" : "openat", unnamed ? unnamed_calls : calls)) return -1;
  }
  return next(directory, path, flags, mode);
}

int linkat(int from_directory, const char* from, int to_directory, const char* to, int flags) {
  static std::atomic<long> calls{0};
  static const auto next = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
  if (ShouldFail("linkat", calls)) return -1;
  return next(from_directory, from, to_directory, to, flags);
}

int flock(int fd, int operation) {
  static std::atomic<long> calls{0};
  static const auto next = Next<int (*)(int, int)>("flock");
  if (ShouldFail("flock", calls)) return -1;
  return next(fd, operation);
}

off_t lseek(int fd, off_t offset, int whence) {
  static std::atomic<long> calls{0};
  static const auto next = Next<off_t (*)(int, off_t, int)>("lseek");
  if (ShouldFail("lseek", calls)) return -1;
  return next(fd, offset, whence);
}

int fstat(int fd, struct stat* info) {
  static std::atomic<long> calls{0};
  static const auto next = Next<int (*)(int, struct stat*)>("fstat");
  if (ShouldFail("fstat", calls)) return -1;
  return next(fd, info);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  static std::atomic<long> calls{0};
  static const auto next = Next<int (*)(int, int, off_t, off_t)>("fallocate");
  if (ShouldFail("fallocate", calls)) return -1;
  return next(fd, mode, offset, length);
}

ssize_t write(int fd, const void* bytes, size_t count) {
  static std::atomic<long> calls{0};
  static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  PauseBeforeFirstWrite(fd);
  if (ShouldFail("write", calls)) return -1;
  return next(fd, bytes, ShortWriteCount("short-write", calls, count));
}

ssize_t writev(int fd, const struct iovec* pieces, int count) {
  static std::atomic<long> calls{0};
  static const auto next = Next<ssize_t (*)(int, const struct iovec*, int)>("writev");
  PauseBeforeFirstWrite(fd);
  if (ShouldFail("writev", calls)) return -1;
  // A short call passes on the leading pieces that fit, the last one cut.
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
  size_t allowed = ShortWriteCount("short-writev", calls, total);
  if (allowed == total) return next(fd, pieces, count);
  std::vector<iovec> kept;
  for (int i = 0; i < count && allowed > 0; ++i) {
    kept.push_back({pieces[i].iov_base, std::min(allowed, pieces[i].iov_len)});
    allowed -= kept.back().iov_len;
  }
  return next(fd, kept.data(), static_cast<int>(kept.size()));
}

int madvise(void* address, size_t length, int advice) {
  static std::atomic<long> calls{0};
  static std::atomic<long> helper_calls{0};
  static const auto next = Next<int (*)(void*, size_t, int)>("madvise");
  if (ShouldFail("madvise", calls)) return -1;
  if (OnFirstThread()) {
    AwaitHelperFailure();
  } else if (ShouldFail("helper-madvise", helper_calls)) {
    helper_call_failed.store(true);
    return -1;
  }
  return next(address, length, advice);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  static std::atomic<long> calls{0};
  static const auto next =
      Next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
  if (ShouldFail("pthread_create", calls)) return errno;
  const int result = next(thread, attributes, start, argument);
  if (result == 0) ++threads_started;
  return result;
}

}  // extern "C"
