#pragma once
// Waiting for an atomic to change, and waking its waiters: what std::atomic's
// wait and notify_all do, for the two kinds of flag and count the threads of
// a render share. On Linux they are the standard library's own
// (atomic_wait_posix.cpp). On Windows the standard library of MinGW-w64 GCC 12
// loses wake-ups there (a waiter sleeps on though the value changed), so
// atomic_wait_windows.cpp waits with WaitOnAddress instead.

#include <atomic>
#include <cstddef>

namespace tonerender {

// Returns once `value` is seen other than `old`, loaded with `order`.
void WaitWhileEqual(const std::atomic<bool>& value, bool old, std::memory_order order);
void WaitWhileEqual(const std::atomic<std::size_t>& value, std::size_t old, std::memory_order order);

// Wakes every thread waiting on `value`; call it after the store it is to see.
void WakeAllWaiting(std::atomic<bool>& value);
void WakeAllWaiting(std::atomic<std::size_t>& value);

}  // namespace tonerender
