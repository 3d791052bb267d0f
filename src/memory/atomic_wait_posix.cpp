#include "memory/atomic_wait.h"

namespace tonerender {

void WaitWhileEqual(const std::atomic<bool>& value, bool old, std::memory_order order) {
  value.wait(old, order);
}

void WaitWhileEqual(const std::atomic<std::size_t>& value, std::size_t old, std::memory_order order) {
  value.wait(old, order);
}

void WakeAllWaiting(std::atomic<bool>& value) { value.notify_all(); }

void WakeAllWaiting(std::atomic<std::size_t>& value) { value.notify_all(); }

}  // namespace tonerender
