#include "memory/sliced_commit.h"

#include <algorithm>
#include <new>

#include "memory/atomic_wait.h"

namespace tonerender {

SlicedCommit::SlicedCommit(std::span<std::byte> range, std::size_t slice, CommitFn commit)
    : data_(range.data()),
      bytes_(range.size()),
      slice_(std::max<std::size_t>(slice, 1)),
      slices_((bytes_ + slice_ - 1) / slice_),
      commit_(commit) {}

bool SlicedCommit::Complete() noexcept {
  for (;;) {
    const std::size_t slice = next_.fetch_add(1, std::memory_order_relaxed);
    if (slice >= slices_) break;
    // Once one slice has failed, the commit as a whole has: the rest are only
    // counted, so that the waiters learn it sooner.
    if (!failed_.load(std::memory_order_relaxed)) {
      const std::size_t first = slice * slice_;
      try {
        commit_(data_ + first, std::min(slice_, bytes_ - first));
      } catch (const std::bad_alloc&) {
        failed_.store(true, std::memory_order_relaxed);
      }
    }
    // Release: a thread that sees every slice finished sees the failure
    // flag, and the bytes a commit by touching wrote, as they were left.
    if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == slices_) WakeAllWaiting(finished_);
  }
  for (std::size_t finished = finished_.load(std::memory_order_acquire); finished < slices_;
       finished = finished_.load(std::memory_order_acquire)) {
    WaitWhileEqual(finished_, finished, std::memory_order_acquire);
  }
  return !failed_.load(std::memory_order_relaxed);
}

void SlicedCommit::Finish() {
  if (!Complete()) throw std::bad_alloc();
}

}  // namespace tonerender
