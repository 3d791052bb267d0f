#include "memory/committed_pages.h"

#include <cstdint>

#include "memory/system_pages.h"

namespace tonerender {

// Not instrumented under AddressSanitizer: the byte of a page may lie in an
// area's red zone, which nothing else reads or writes.
__attribute__((no_sanitize_address)) void TouchPages(void* data, std::size_t bytes) {
  if (bytes == 0) return;
  // Volatile: the write of the value just read is what commits the page, and
  // must not be left out.
  const std::size_t page = SystemPageSize();
  auto* const bytes_of = static_cast<volatile unsigned char*>(data);
  bytes_of[0] = bytes_of[0];
  // The first byte of each later page.
  const std::size_t into_first_page = reinterpret_cast<std::uintptr_t>(data) & (page - 1);
  for (std::size_t at = page - into_first_page; at < bytes; at += page) bytes_of[at] = bytes_of[at];
}

}  // namespace tonerender
