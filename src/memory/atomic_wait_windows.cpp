// WaitOnAddress and WakeByAddressAll: Windows 8 and later.
#define _WIN32_WINNT 0x0602
#include <windows.h>

#include "memory/atomic_wait.h"

namespace tonerender {
namespace {

// std::atomic<T> of a lock-free T holds just the T: its address is the
// value's, which the waits watch. WaitOnAddress may return without a change
// (spuriously, or on a wake for an earlier one): the loop looks again.
template <typename T>
void Wait(const std::atomic<T>& value, T old, std::memory_order order) {
  static_assert(std::atomic<T>::is_always_lock_free && sizeof(std::atomic<T>) == sizeof(T));
  auto* const address = const_cast<std::atomic<T>*>(&value);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  while (value.load(order) == old) ::WaitOnAddress(address, &old, sizeof old, INFINITE);
}

}  // namespace

void WaitWhileEqual(const std::atomic<bool>& value, bool old, std::memory_order order) {
  Wait(value, old, order);
}

void WaitWhileEqual(const std::atomic<std::size_t>& value, std::size_t old, std::memory_order order) {
  Wait(value, old, order);
}

void WakeAllWaiting(std::atomic<bool>& value) { ::WakeByAddressAll(&value); }

void WakeAllWaiting(std::atomic<std::size_t>& value) { ::WakeByAddressAll(&value); }

}  // namespace tonerender
