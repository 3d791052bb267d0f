// Preloaded into the program to make one system call fail: libfiu offers no
// failure point for lseek and fstat, and none that fails only the n-th call of
// write. TONERENDER_FAIL_CALL=NAME:N:ERRNO makes the N-th call (from 1) of
// NAME (lseek, fstat or write) made by the program return -1 with errno set
// to ERRNO; every other call goes through unchanged.

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

struct Target {
  char name[16] = {};
  long call = 0;
  int error = 0;
};

Target ReadTarget() {
  Target target;
  const char* request = std::getenv("TONERENDER_FAIL_CALL");
  if (request == nullptr) return target;
  const char* colon = std::strchr(request, ':');
  if (colon == nullptr || static_cast<std::size_t>(colon - request) >= sizeof target.name) return target;
  std::memcpy(target.name, request, static_cast<std::size_t>(colon - request));
  char* rest = nullptr;
  target.call = std::strtol(colon + 1, &rest, 10);
  if (rest != nullptr && *rest == ':') target.error = static_cast<int>(std::strtol(rest + 1, nullptr, 10));
  return target;
}

// True when this call of `name` is the one to fail; counts the calls.
bool ShouldFail(const char* name, long& calls) {
  static const Target target = ReadTarget();
  if (std::strcmp(target.name, name) != 0) return false;
  if (++calls != target.call) return false;
  errno = target.error;
  return true;
}

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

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
  if (ShouldFail("write", calls)) return -1;
  return next(fd, bytes, count);
}

}  // extern "C"
