#include "memory/committed_area.h"

#include <cstdint>
#include <new>
#include <stdexcept>
#include <utility>

#include "memory/committed_pages.h"
#include "memory/sliced_commit.h"
#include "memory/system_pages.h"

#if defined(__SANITIZE_ADDRESS__)
#define TONERENDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TONERENDER_ASAN 1
#endif
#endif
#if defined(TONERENDER_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace tonerender {
namespace {

#if defined(TONERENDER_ASAN)
constexpr std::size_t RedZone = AreaAlignment;
#else
constexpr std::size_t RedZone = 0;
#endif

#if !defined(__EMSCRIPTEN__)
std::uintptr_t RoundUp(std::uintptr_t value, std::uintptr_t step) { return (value + step - 1) / step * step; }
#endif

}  // namespace

std::size_t AreaSize::Footprint(std::size_t bytes) {
  return (bytes + RedZone + AreaAlignment - 1) / AreaAlignment * AreaAlignment;
}

CommittedArea::CommittedArea(std::size_t bytes, Commit commit) {
  if (bytes == 0) return;
#if defined(__EMSCRIPTEN__)
  // WebAssembly memory is committed as it grows: a plain allocation.
  static_cast<void>(commit);
  data_ = static_cast<std::byte*>(::operator new (bytes, std::align_val_t{AreaAlignment}));
  mapped_ = bytes;
#else
  // Room for the rounding to whole pages and MapArea's slack for aligning.
  if (bytes > SIZE_MAX - 2 * CommitSlice) throw std::bad_alloc();
  const std::size_t length = RoundUp(bytes, SystemPageSize());
  data_ = MapArea(length);
  if (data_ == nullptr) throw std::bad_alloc();
  mapped_ = length;
  if (commit == Commit::Now) {
    try {
      CommitPages(data_, length);
    } catch (...) {
      Release();
      throw;
    }
  }
#endif
  size_ = bytes;
#if defined(TONERENDER_ASAN)
  ASAN_POISON_MEMORY_REGION(data_, size_);
#endif
}

CommittedArea::CommittedArea(CommittedArea&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      taken_(std::exchange(other.taken_, 0)) {}

CommittedArea& CommittedArea::operator=(CommittedArea&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
    taken_ = std::exchange(other.taken_, 0);
  }
  return *this;
}

CommittedArea::~CommittedArea() { Release(); }

void CommittedArea::Release() noexcept {
  if (data_ == nullptr) return;
#if defined(TONERENDER_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(data_, mapped_);
#endif
#if defined(__EMSCRIPTEN__)
  ::operator delete (data_, std::align_val_t{AreaAlignment});
#else
  UnmapArea(data_, mapped_);
#endif
  data_ = nullptr;
  size_ = mapped_ = taken_ = 0;
}

std::byte* CommittedArea::TakeBytes(std::size_t bytes) {
  if (bytes > size_) throw std::length_error("more taken from a CommittedArea than it holds");
  const std::size_t footprint = AreaSize::Footprint(bytes);
  if (footprint > size_ - taken_) throw std::length_error("more taken from a CommittedArea than it holds");
  std::byte* const at = data_ + taken_;
  taken_ += footprint;
#if defined(TONERENDER_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#endif
  return at;
}

}  // namespace tonerender
