#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <thread>

#include "audio/tone_cache.h"

namespace tonerender {

unsigned DefaultThreadCount() {
#if defined(__EMSCRIPTEN__)
  return 1;  // a WebAssembly build without threads: everything on the calling thread
#else
  // The processors this process may run on: a run pinned to one core (taskset,
  // a container's cpuset) gains nothing from more threads.
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
#endif
}

void KeepSignalsOffThisThread() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

}  // namespace tonerender
