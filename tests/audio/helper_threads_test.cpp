// Where helpers begin: each on a processor apart from the calling thread's,
// from which it may then run on any the process may.

#include "audio/helper_threads.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <initializer_list>

namespace tonerender {
namespace {

cpu_set_t SetOf(std::initializer_list<int> processors) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int processor : processors) CPU_SET(processor, &set);
  return set;
}

TEST(ProcessorApartTest, TheNextProcessorOtherThanTheCallersRoundAndRound) {
  const struct {
    const char* name;
    cpu_set_t allowed;
    int caller;
    std::array<int, 4> nth;  // for helpers 0 to 3
  } cases[] = {
      {"four, the caller's second", SetOf({0, 1, 2, 3}), 1, {0, 2, 3, 0}},
      {"two", SetOf({2, 3}), 2, {3, 3, 3, 3}},
      {"far apart", SetOf({1, 7, 40, 1023}), 7, {1, 40, 1023, 1}},
      {"the caller outside the set", SetOf({4, 5}), 9, {4, 5, 4, 5}},
      {"the caller unknown", SetOf({4, 5}), -1, {4, 5, 4, 5}},
      {"only the caller's", SetOf({5}), 5, {-1, -1, -1, -1}},
      {"none", SetOf({}), -1, {-1, -1, -1, -1}},
  };
  for (const auto& c : cases) {
    for (std::size_t nth = 0; nth < c.nth.size(); ++nth)
      EXPECT_EQ(ProcessorApart(c.allowed, c.caller, nth), c.nth[nth]) << c.name << ", helper " << nth;
  }
}

// What a helper saw as it began.
struct HelperStart {
  int processor = -1;
  cpu_set_t allowed{};
};

struct Starts {
  std::array<HelperStart, 3> helpers;
  std::atomic<std::size_t> count{0};
};

// True where a thread moved by its mask is seen on the processor it was
// moved to (not so under every emulator).
bool MovesAreSeen(const cpu_set_t& two, int first, int second) {
  bool seen = true;
  for (const int processor : {second, first}) {
    const cpu_set_t one = SetOf({processor});
    seen = seen && ::sched_setaffinity(0, sizeof one, &one) == 0 && ::sched_getcpu() == processor;
  }
  ::sched_setaffinity(0, sizeof two, &two);
  return seen;
}

// Two processors for the calling thread, and so for its helpers: each helper
// begins on the one the calling thread is not on, and may then run on both.
TEST(HelperThreadsTest, EachHelperBeginsApartFromTheCallerThenMayRunOnAnyAllowed) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  int first = -1;
  int second = -1;
  for (int processor = 0; processor < CPU_SETSIZE && second < 0; ++processor) {
    if (!CPU_ISSET(processor, &before)) continue;
    (first < 0 ? first : second) = processor;
  }
  if (second < 0) GTEST_SKIP() << "one processor only";
  const cpu_set_t two = SetOf({first, second});
  ASSERT_EQ(::sched_setaffinity(0, sizeof two, &two), 0);
  const bool moves_seen = MovesAreSeen(two, first, second);

  // A helper is seen where it is a moment after it begins, by which time a
  // busy machine may have moved it (qemu-user, under load, now and then):
  // counted over many starts. Starts during which the calling thread moved
  // are not counted, since it is not known which processor was apart.
  int seen = 0;
  int apart = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    Starts starts;
    const int caller = ::sched_getcpu();
    {
      HelperThreads helpers;
      helpers.Start(
          starts.helpers.size(),
          [](void* context) {
            auto& into = *static_cast<Starts*>(context);
            HelperStart& start = into.helpers[into.count.fetch_add(1)];
            start.processor = ::sched_getcpu();
            ::sched_getaffinity(0, sizeof start.allowed, &start.allowed);
          },
          &starts);
      ASSERT_EQ(helpers.size(), starts.helpers.size());
      if (::sched_getcpu() != caller) continue;
    }
    for (const HelperStart& start : starts.helpers) {
      EXPECT_TRUE(CPU_EQUAL(&start.allowed, &two));
      ++seen;
      if (start.processor == (caller == first ? second : first)) ++apart;
    }
  }
  ::sched_setaffinity(0, sizeof before, &before);
  if (!moves_seen) GTEST_SKIP() << "a thread moved by its mask is not seen where it went";
  if (seen == 0) GTEST_SKIP() << "the calling thread moved during every start";
  EXPECT_GE(10 * apart, 9 * seen) << apart << " of " << seen << " helpers began apart";
}

}  // namespace
}  // namespace tonerender
#endif
