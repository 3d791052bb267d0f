#pragma once
// The helper threads of a render: started together, each running one
// function, and joined together.
//
// On Linux each helper runs on a stack of the program's own, all of them in
// one mapping given back once, after the joins (a helper whose stack cannot
// be had so gets one of the C library's). The C library's own stacks
// (8 MiB each, as the stack limit gives) are handed back to the system page
// by page as each helper ends, and every such release makes the other
// processors the process ran on drop their address translations: while the
// calling thread's large writes run, those interruptions cost it most when
// the machine is busy (figures: bench/NOTES.md).
//
// On Linux each helper also begins on a processor of its own, apart from the
// calling thread's: the next of those the process may run on, round and
// round, after which it may run on any of them again. A scheduler that keeps
// a new thread on its parent's processor and a woken one beside its waker
// (as some virtual machines' kernels do, packing work onto few processors)
// would otherwise leave a helper taking turns with the calling thread on one
// processor while another stays idle: the gamut on two processors took as
// long as on one (figures: bench/NOTES.md).
//
// On Windows the helpers are the standard library's threads.

#include <cstddef>
#include <vector>

#if defined(_WIN32)
#include <thread>
#else
#include <pthread.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

namespace tonerender {

#if defined(__linux__)
// The processor that helper `nth` (from 0) begins on: the nth of `allowed`
// other than `caller`, round and round; -1 when `allowed` holds no other.
int ProcessorApart(const cpu_set_t& allowed, int caller, std::size_t nth);
#endif

class HelperThreads {
 public:
  // The stack each helper's calls may use, beside the thread's own storage
  // that the C library keeps at its top. The helpers need little: their
  // deepest calls are the tone kernels, whose tables lie on the stack (a few
  // KiB); the program itself renders with a stack limit of 20 KiB.
  static constexpr std::size_t StackBytes = std::size_t{256} << 10;

  using Body = void (*)(void* context);

  HelperThreads() = default;
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;
  // Joins every helper.
  ~HelperThreads() { Join(); }

  // Starts up to `count` helpers, each calling body(context); fewer where the
  // system refuses memory or a thread (the work is then done by the others,
  // or by the calling thread). At most once.
  void Start(std::size_t count, Body body, void* context) noexcept;

  // Waits for every helper to return, and gives back their stacks.
  void Join() noexcept;

  // The helpers started and not yet joined.
  std::size_t size() const { return threads_.size(); }
  bool empty() const { return threads_.empty(); }

 private:
  Body body_ = nullptr;
  void* context_ = nullptr;
#if defined(_WIN32)
  std::vector<std::thread> threads_;
#else
  struct Helper {
    pthread_t thread;
    const HelperThreads* owner;
    int processor;  // the one it begins on (above); -1: wherever it is started
  };
  std::vector<Helper> threads_;  // each one's address its thread's argument
  void* stacks_ = nullptr;       // one mapping: a guard page, then a stack, for each
  std::size_t stacks_bytes_ = 0;
#endif
};

}  // namespace tonerender
