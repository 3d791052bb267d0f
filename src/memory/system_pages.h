#pragma once
// The operating system's side of the memory areas: its page size, a mapping
// of fresh pages and its release, and the commit of pages (committed_pages.h).
// One implementation per system, chosen by the build: system_pages_posix.cpp
// (Linux, and WebAssembly for the page size and the commit) and
// system_pages_windows.cpp.

#include <cstddef>

namespace tonerender {

// The size of the system's pages, a power of two.
std::size_t SystemPageSize();

// `length` bytes (whole pages) of fresh, zeroed, readable and writable
// memory, not yet committed; from CommitSlice (sliced_commit.h) on they
// start at a multiple of it, so that a commit shared by threads is sliced
// along the pages the system can back with huge ones. Null when the system
// has no room for them.
std::byte* MapArea(std::size_t length);

// Gives back what MapArea(length) returned.
void UnmapArea(std::byte* data, std::size_t length) noexcept;

}  // namespace tonerender
