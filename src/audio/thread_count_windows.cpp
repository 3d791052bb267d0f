#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

#include "audio/tone_cache.h"

namespace tonerender {

unsigned DefaultThreadCount() {
  // The processors of the process's affinity mask: a run pinned to one core
  // (start /affinity) gains nothing from more threads. The mask covers the
  // process's processor group, up to 64 processors.
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != 0 && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

void KeepSignalsOffThisThread() {}

}  // namespace tonerender
