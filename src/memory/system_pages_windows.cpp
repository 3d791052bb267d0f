#include <windows.h>

#include <cstdint>

#include "memory/committed_pages.h"
#include "memory/sliced_commit.h"
#include "memory/system_pages.h"

namespace tonerender {

std::size_t SystemPageSize() {
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return info.dwPageSize;
}

// The pages are committed (charged against the system's commit limit) as
// they are allocated, which is what fails when memory is short; Windows
// makes them present on first use. From CommitSlice on, the address space
// for the slack of the alignment is reserved too and only the aligned part
// committed: a reservation cannot be given back in part, and UnmapArea finds
// its start again.
std::byte* MapArea(std::size_t length) {
  if (length < CommitSlice) {
    return static_cast<std::byte*>(::VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  }
  const std::size_t slack = CommitSlice - SystemPageSize();
  void* const base = ::VirtualAlloc(nullptr, length + slack, MEM_RESERVE, PAGE_NOACCESS);
  if (base == nullptr) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(base);
  const std::uintptr_t aligned = (start + CommitSlice - 1) / CommitSlice * CommitSlice;
  void* const committed =
      ::VirtualAlloc(static_cast<std::byte*>(base) + (aligned - start), length, MEM_COMMIT, PAGE_READWRITE);
  if (committed == nullptr) ::VirtualFree(base, 0, MEM_RELEASE);
  return static_cast<std::byte*>(committed);
}

void UnmapArea(std::byte* data, std::size_t /*length*/) noexcept {
  MEMORY_BASIC_INFORMATION region{};
  if (::VirtualQuery(data, &region, sizeof region) == 0) return;
  ::VirtualFree(region.AllocationBase, 0, MEM_RELEASE);
}

// The commit itself came with MapArea; touching the pages makes them present
// now, before what follows, as the commit on Linux does.
void CommitPages(void* data, std::size_t bytes) { TouchPages(data, bytes); }

}  // namespace tonerender
