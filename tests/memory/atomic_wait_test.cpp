#include "memory/atomic_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace tonerender {
namespace {

// The pattern of the tone cache: one thread sets flag after flag and wakes
// their waiters while another waits for each in turn, often before it is set.
// A lost wake-up hangs here (the test's time limit ends it): MinGW-w64 GCC
// 12's std::atomic<bool>::wait did within a few hundred rounds.
TEST(AtomicWaitTest, AWaiterWakesForEveryFlagSetByAnotherThread) {
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::atomic<bool>> ready(64);
    std::jthread setter([&] {
      for (std::atomic<bool>& flag : ready) {
        flag.store(true, std::memory_order_release);
        WakeAllWaiting(flag);
      }
    });
    for (std::atomic<bool>& flag : ready) WaitWhileEqual(flag, false, std::memory_order_acquire);
  }
}

// The sliced commit's count: several threads add to it, and each waits until
// every one has, waking on every change on the way.
TEST(AtomicWaitTest, EveryThreadSeesTheCountComplete) {
  constexpr std::size_t Threads = 4;
  for (int round = 0; round < 500; ++round) {
    std::atomic<std::size_t> finished{0};
    std::vector<std::size_t> seen(Threads);
    {
      std::vector<std::jthread> threads;
      for (std::size_t t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
          if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == Threads) WakeAllWaiting(finished);
          for (std::size_t now = finished.load(std::memory_order_acquire); now < Threads;
               now = finished.load(std::memory_order_acquire)) {
            WaitWhileEqual(finished, now, std::memory_order_acquire);
          }
          seen[t] = finished.load(std::memory_order_acquire);
        });
      }
    }
    for (const std::size_t count : seen) ASSERT_EQ(count, Threads);
  }
}

}  // namespace
}  // namespace tonerender
