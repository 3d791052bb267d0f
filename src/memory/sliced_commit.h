#pragma once
// The commit of one range's pages (CommitPages) shared by several threads:
// the range is cut into slices, each thread that takes part commits slices
// no other has claimed, and one of them learns whether every slice was
// committed. Committing a large area takes milliseconds on one thread
// (figures: bench/NOTES.md), and is spread over every thread that is to work
// in it.

#include <atomic>
#include <cstddef>
#include <span>

#include "memory/committed_pages.h"

namespace tonerender {

// A transparent huge page of x86-64, and of AArch64 and riscv64 with 4 KiB
// pages: the kernel commits a huge page of an area as a whole, so a slice
// that ends inside one would only make two threads wait for the same page.
inline constexpr std::size_t CommitSlice = std::size_t{2} << 20;

class SlicedCommit {
 public:
  // How a slice is committed: CommitPages, or a stand-in in tests. Throws
  // std::bad_alloc when there is no memory for the pages.
  using CommitFn = void (*)(void* data, std::size_t bytes);

  // The pages of `range` in slices of `slice` bytes from its start, the last
  // one shorter: none of them committed yet.
  explicit SlicedCommit(std::span<std::byte> range, std::size_t slice = CommitSlice,
                        CommitFn commit = CommitPages);
  SlicedCommit(const SlicedCommit&) = delete;
  SlicedCommit& operator=(const SlicedCommit&) = delete;

  // Commits slices that no thread has claimed, one at a time, until every
  // one is claimed, then waits for those other threads hold: true when every
  // slice was committed. Any number of threads at once. Never throws: a slice
  // without memory makes every caller's answer false, and the slices not yet
  // claimed then are left as they are.
  [[nodiscard]] bool Complete() noexcept;

  // Complete(), and std::bad_alloc when any slice could not be committed,
  // whichever thread it fell to.
  void Finish();

 private:
  std::byte* data_;
  std::size_t bytes_;
  std::size_t slice_;
  std::size_t slices_;
  CommitFn commit_;
  std::atomic<std::size_t> next_{0};      // the next slice to claim
  std::atomic<std::size_t> finished_{0};  // slices committed, failed or skipped
  std::atomic<bool> failed_{false};
};

}  // namespace tonerender
