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

#if defined(__linux__)
int ProcessorApart(const cpu_set_t& allowed, int caller, std::size_t nth) {
  const bool caller_allowed = caller >= 0 && caller < CPU_SETSIZE && CPU_ISSET(caller, &allowed);
  const int others = CPU_COUNT(&allowed) - (caller_allowed ? 1 : 0);
  if (others <= 0) return -1;
  std::size_t left = nth % static_cast<std::size_t>(others);
  for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
    if (!CPU_ISSET(processor, &allowed) || processor == caller) continue;
    if (left-- == 0) return processor;
  }
  return -1;
}

namespace {

// Moves the calling thread to `processor` (none: -1), then lets it run on
// every processor it began with, those of the thread that started it, again.
void BeginOn(int processor) {
  cpu_set_t allowed;
  if (processor < 0 || ::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(processor, &one);
  // The first call moves the thread there before it returns; the second only
  // widens where the scheduler may put it later.
  if (::sched_setaffinity(0, sizeof one, &one) == 0) ::sched_setaffinity(0, sizeof allowed, &allowed);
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
#if defined(__linux__)
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) CPU_ZERO(&allowed);
  const int caller = ::sched_getcpu();
#endif
  const auto run = [](void* argument) -> void* {
    const auto* const helper = static_cast<const Helper*>(argument);
#if defined(__linux__)
    BeginOn(helper->processor);
#endif
    helper->owner->body_(helper->owner->context_);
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
    // In the room reserved above: its address stays as more are added.
    Helper& helper = threads_.emplace_back();
    helper.owner = this;
#if defined(__linux__)
    helper.processor = ProcessorApart(allowed, caller, t);
#else
    helper.processor = -1;
#endif
    const auto start_on_own = [&] {
      std::byte* const guard = static_cast<std::byte*>(stacks_) + t * each;
      return ::mprotect(guard, page, PROT_NONE) == 0 &&
             ::pthread_attr_setstack(&own, guard + page, stack) == 0 &&
             ::pthread_create(&helper.thread, &own, run, &helper) == 0;
    };
    // Where the own stack cannot be had (or is still too small for the
    // thread's storage), one of the C library's.
    const bool on_own = owned && start_on_own();
    if (!on_own && ::pthread_create(&helper.thread, nullptr, run, &helper) != 0) {
      threads_.pop_back();
      break;
    }
  }
  if (owned) ::pthread_attr_destroy(&own);
#endif
}

void HelperThreads::Join() noexcept {
#if !defined(__EMSCRIPTEN__)
  for (const Helper& helper : threads_) ::pthread_join(helper.thread, nullptr);
  threads_.clear();
  // Every stack at once, after the last helper, in place of one release a
  // helper as each ends.
  if (stacks_ != nullptr) ::munmap(stacks_, stacks_bytes_);
  stacks_ = nullptr;
  stacks_bytes_ = 0;
#endif
}

}  // namespace tonerender
