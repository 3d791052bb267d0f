#pragma once
// Memory made real before it is needed: the pages of a fresh allocation are
// only charged to the process (and to its cgroup's memory limit) when first
// written, so a limit reached then kills the process wherever it is. Touching
// every page up front moves that moment to a point of the caller's choosing.

#include <cstddef>

namespace tonerender {

// Makes every page that holds data[0, bytes) present and writable, leaving the
// bytes as they are: madvise(MADV_POPULATE_WRITE) where the kernel has it,
// else TouchPages; on Windows, whose pages are committed as they are mapped
// (system_pages.h), TouchPages. Throws std::bad_alloc when
// the kernel says there is no memory for them; a memory limit may instead end
// the process here, which is the point: before, not during, what follows.
void CommitPages(void* data, std::size_t bytes);

// CommitPages' way without MADV_POPULATE_WRITE: one byte of each page that
// holds data[0, bytes) written back as it was read. Bytes written before stay
// as they are; nothing may write those bytes meanwhile.
void TouchPages(void* data, std::size_t bytes);

}  // namespace tonerender
