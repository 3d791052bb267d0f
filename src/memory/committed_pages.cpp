#include "memory/committed_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

// Linux 5.14's value; older C libraries do not name it.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace tonerender {

void CommitPages(void* data, std::size_t bytes) {
#if defined(__EMSCRIPTEN__)
  // WebAssembly memory is committed as it grows.
  static_cast<void>(data);
  static_cast<void>(bytes);
#else
  if (bytes == 0) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // The whole pages around the range: each of them is mapped, since it holds
  // part of the allocation, and populating changes no byte of it.
  const std::uintptr_t first = begin & ~(page - 1);
  const std::uintptr_t end = (begin + bytes + page - 1) & ~(page - 1);
  // The page address is no pointer into the allocation: it may lie before it.
  void* const first_page = reinterpret_cast<void*>(first);  // NOLINT(performance-no-int-to-ptr)
  if (::madvise(first_page, end - first, MADV_POPULATE_WRITE) == 0) return;
  if (errno == ENOMEM) throw std::bad_alloc();
  // EINVAL: a kernel before 5.14.
  TouchPages(data, bytes);
#endif
}

// Not instrumented under AddressSanitizer: the byte of a page may lie in an
// area's red zone, which nothing else reads or writes.
__attribute__((no_sanitize_address)) void TouchPages(void* data, std::size_t bytes) {
  if (bytes == 0) return;
  // Volatile: the write of the value just read is what commits the page, and
  // must not be left out.
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  auto* const bytes_of = static_cast<volatile unsigned char*>(data);
  bytes_of[0] = bytes_of[0];
  // The first byte of each later page.
  const std::size_t into_first_page = reinterpret_cast<std::uintptr_t>(data) & (page - 1);
  for (std::size_t at = page - into_first_page; at < bytes; at += page) bytes_of[at] = bytes_of[at];
}

}  // namespace tonerender
