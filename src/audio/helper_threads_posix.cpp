#include <link.h>
#include <pthread.h>
#include <sys/mman.h>

#include <cstddef>

#include "audio/helper_threads.h"
#include "memory/system_pages.h"

namespace tonerender {
#if !defined(__EMSCRIPTEN__)
namespace {

// The C library places a thread's own storage (thread_local variables and its
// record of the thread) at the top of a stack it is given: the static
// thread-local blocks of every module loaded, which a sanitizer's runtime
// makes large (ThreadSanitizer's are about 900 KiB), and a little more that
// it keeps for its own record and for libraries loaded later.
constexpr std::size_t ThreadRecordAllowance = std::size_t{64} << 10;

std::size_t StaticThreadStorage() {
  std::size_t bytes = 0;
  ::dl_iterate_phdr(
      [](dl_phdr_info* module, std::size_t, void* sum) {
        for (ElfW(Half) h = 0; h < module->dlpi_phnum; ++h) {
          const ElfW(Phdr)& header = module->dlpi_phdr[h];
          if (header.p_type != PT_TLS) continue;
          const std::size_t align = header.p_align > 0 ? header.p_align : 1;
          *static_cast<std::size_t*>(sum) += (header.p_memsz + align - 1) / align * align;
        }
        return 0;
      },
      &bytes);
  return bytes;
}

}  // namespace
#endif

void HelperThreads::Start(std::size_t count, Body body, void* context) noexcept {
#if defined(__EMSCRIPTEN__)
  // A WebAssembly build without threads: everything on the calling thread.
  static_cast<void>(count);
  static_cast<void>(body);
  static_cast<void>(context);
#else
  if (count == 0 || !threads_.empty() || stacks_ != nullptr) return;
  try {
    threads_.reserve(count);
  } catch (...) {
    return;
  }
  body_ = body;
  context_ = context;
  const auto run = [](void* self) -> void* {
    const auto* const helpers = static_cast<const HelperThreads*>(self);
    helpers->body_(helpers->context_);
    return nullptr;
  };
  const std::size_t page = SystemPageSize();
  const std::size_t stack =
      (StackBytes + StaticThreadStorage() + ThreadRecordAllowance + page - 1) / page * page;
  const std::size_t each = page + stack;  // a guard page below the stack, which grows down
  // Reserved, not committed: a stack's pages are made as its helper first
  // reaches them.
  void* const base = ::mmap(nullptr, count * each, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (base != MAP_FAILED) {
    stacks_ = base;
    stacks_bytes_ = count * each;
  }
  pthread_attr_t own;
  const bool owned = stacks_ != nullptr && ::pthread_attr_init(&own) == 0;
  for (std::size_t t = 0; t < count; ++t) {
    pthread_t thread;
    const auto start_on_own = [&] {
      std::byte* const guard = static_cast<std::byte*>(stacks_) + t * each;
      return ::mprotect(guard, page, PROT_NONE) == 0 &&
             ::pthread_attr_setstack(&own, guard + page, stack) == 0 &&
             ::pthread_create(&thread, &own, run, this) == 0;
    };
    // Where the own stack cannot be had (or is still too small for the
    // thread's storage), one of the C library's.
    const bool on_own = owned && start_on_own();
    if (!on_own && ::pthread_create(&thread, nullptr, run, this) != 0) break;
    threads_.push_back(thread);
  }
  if (owned) ::pthread_attr_destroy(&own);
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
