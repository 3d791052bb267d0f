#include <pthread.h>
#include <sys/mman.h>

#include "audio/helper_threads.h"
#include "memory/system_pages.h"

namespace tonerender {

void HelperThreads::Start(std::size_t count, Body body, void* context) noexcept {
#if defined(__EMSCRIPTEN__)
  // A WebAssembly build without threads: everything on the calling thread.
  static_cast<void>(count);
  static_cast<void>(body);
  static_cast<void>(context);
#else
  if (count == 0 || stacks_ != nullptr) return;
  try {
    threads_.reserve(count);
  } catch (...) {
    return;
  }
  const std::size_t page = SystemPageSize();
  const std::size_t each = page + StackBytes;  // a guard page below the stack, which grows down
  // Reserved, not committed: a stack's pages are made as its helper first
  // reaches them.
  void* const base = ::mmap(nullptr, count * each, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (base == MAP_FAILED) return;
  stacks_ = base;
  stacks_bytes_ = count * each;
  body_ = body;
  context_ = context;
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return;
  const auto run = [](void* self) -> void* {
    const auto* const helpers = static_cast<const HelperThreads*>(self);
    helpers->body_(helpers->context_);
    return nullptr;
  };
  for (std::size_t t = 0; t < count; ++t) {
    std::byte* const guard = static_cast<std::byte*>(base) + t * each;
    if (::mprotect(guard, page, PROT_NONE) != 0) break;
    if (::pthread_attr_setstack(&attributes, guard + page, StackBytes) != 0) break;
    pthread_t thread;
    if (::pthread_create(&thread, &attributes, run, this) != 0) break;
    threads_.push_back(thread);
  }
  ::pthread_attr_destroy(&attributes);
#endif
}

void HelperThreads::Join() noexcept {
#if !defined(__EMSCRIPTEN__)
  for (const pthread_t thread : threads_) ::pthread_join(thread, nullptr);
  threads_.clear();
  // Every stack at once, after the last helper, in place of one release a
  // helper as each ends.
  if (stacks_ != nullptr) ::munmap(stacks_, stacks_bytes_);
  stacks_ = nullptr;
  stacks_bytes_ = 0;
#endif
}

}  // namespace tonerender
