#include <new>
#include <system_error>

#include "audio/helper_threads.h"

namespace tonerender {

void HelperThreads::Start(std::size_t count, Body body, void* context) noexcept {
  if (!threads_.empty()) return;
  body_ = body;
  context_ = context;
  try {
    threads_.reserve(count);
    for (std::size_t t = 0; t < count; ++t) threads_.emplace_back([this] { body_(context_); });
  } catch (const std::system_error&) {
    // fewer threads: the others, or the calling thread, do their work
  } catch (const std::bad_alloc&) {
  }
}

void HelperThreads::Join() noexcept {
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

}  // namespace tonerender
