// Preloaded into the program to make memory run out at a chosen allocation.
// Allocations (malloc, calloc, realloc, aligned_alloc, posix_memalign,
// memalign; operator new comes through malloc) are counted from the start of
// main to its return, on every thread.
//
// TONERENDER_FAIL_ALLOC=N makes the N-th of them (from 1) fail as if memory
// had run out; N+ makes that one and every later one fail.
// TONERENDER_COUNT_ALLOC=FILE writes the number main made to FILE when main
// returns.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
long fail_at = 0;  // 0: none fails
bool fail_after = false;

// True when this allocation is one to fail; counts it.
bool ShouldFail() {
  if (!counting.load(std::memory_order_relaxed)) return false;
  const long number = allocations.fetch_add(1) + 1;
  if (fail_at == 0 || number < fail_at || (number > fail_at && !fail_after)) return false;
  errno = ENOMEM;
  return true;
}

using Main = int (*)(int, char**, char**);
Main real_main = nullptr;

int CountingMain(int argc, char** argv, char** environment) {
  if (const char* request = std::getenv("TONERENDER_FAIL_ALLOC")) {
    char* end = nullptr;
    fail_at = std::strtol(request, &end, 10);
    fail_after = end != nullptr && *end == '+';
  }
  counting = true;
  const int status = real_main(argc, argv, environment);
  counting = false;
  if (const char* file = std::getenv("TONERENDER_COUNT_ALLOC")) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%ld\n", allocations.load());
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      const bool whole = ::write(fd, text, static_cast<std::size_t>(length)) == length;
      if (::close(fd) != 0 || !whole) std::fputs("fail_alloc: cannot write the count\n", stderr);
    }
  }
  return status;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return ShouldFail() ? nullptr : __libc_malloc(size); }

void* calloc(std::size_t count, std::size_t size) {
  return ShouldFail() ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) {
  return ShouldFail() ? nullptr : __libc_realloc(pointer, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
  return ShouldFail() ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return ShouldFail() ? nullptr : __libc_memalign(alignment, size);
}

int posix_memalign(void** pointer, std::size_t alignment, std::size_t size) {
  if (ShouldFail()) return ENOMEM;
  *pointer = __libc_memalign(alignment, size);
  return *pointer != nullptr ? 0 : ENOMEM;
}

// The program's main runs inside CountingMain.
int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(), void (*rtld_fini)(),
                      void* stack_end) {
  using Start = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);
  static const auto next = reinterpret_cast<Start>(::dlsym(RTLD_NEXT, "__libc_start_main"));
  real_main = main;
  return next(CountingMain, argc, argv, init, fini, rtld_fini, stack_end);
}

}  // extern "C"
