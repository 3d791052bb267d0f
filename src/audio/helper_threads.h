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
// the machine is busy (figures: bench/NOTES.md). On Windows the helpers are
// the standard library's threads.

#include <cstddef>
#include <vector>

#if defined(_WIN32)
#include <thread>
#else
#include <pthread.h>
#endif

namespace tonerender {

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
  std::vector<pthread_t> threads_;
  void* stacks_ = nullptr;  // one mapping: a guard page, then a stack, for each
  std::size_t stacks_bytes_ = 0;
#endif
};

}  // namespace tonerender
