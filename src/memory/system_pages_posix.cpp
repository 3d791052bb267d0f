#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include "memory/committed_pages.h"
#include "memory/sliced_commit.h"
#include "memory/system_pages.h"

// Linux 5.14's value; older C libraries do not name it.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace tonerender {
namespace {

// A transparent huge page: the slices of a commit shared by threads are then
// whole huge pages. Where the kernel's is another size, the advice is only
// less useful.
constexpr std::size_t HugePage = CommitSlice;

std::uintptr_t RoundUp(std::uintptr_t value, std::uintptr_t step) { return (value + step - 1) / step * step; }

}  // namespace

std::size_t SystemPageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

#if !defined(__EMSCRIPTEN__)
// An anonymous mapping; from HugePage on it asks for huge pages too.
std::byte* MapArea(std::size_t length) {
  if (length < HugePage) {
    void* const base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return base == MAP_FAILED ? nullptr : static_cast<std::byte*>(base);
  }
  // The kernel aligns only some large mappings: map the slack for the
  // alignment too, and give back what lies before and after.
  const std::size_t slack = HugePage - SystemPageSize();
  void* const base =
      ::mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  auto* const first = static_cast<std::byte*>(base);
  const std::size_t head =
      RoundUp(reinterpret_cast<std::uintptr_t>(base), HugePage) - reinterpret_cast<std::uintptr_t>(base);
  auto* const aligned = first + head;
  if (head > 0) ::munmap(first, head);
  if (slack > head) ::munmap(aligned + length, slack - head);
#if defined(MADV_HUGEPAGE)
  // Advice only: a kernel without transparent huge pages refuses it (EINVAL),
  // and the area is then made of ordinary pages.
  ::madvise(aligned, length, MADV_HUGEPAGE);
#endif
  return aligned;
}

void UnmapArea(std::byte* data, std::size_t length) noexcept { ::munmap(data, length); }
#endif

void CommitPages(void* data, std::size_t bytes) {
#if defined(__EMSCRIPTEN__)
  // WebAssembly memory is committed as it grows.
  static_cast<void>(data);
  static_cast<void>(bytes);
#else
  if (bytes == 0) return;
  const auto page = static_cast<std::uintptr_t>(SystemPageSize());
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

}  // namespace tonerender
