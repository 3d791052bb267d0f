#pragma once
// One block of memory for many arrays whose sizes are known before any of
// them is written: sized in one pass (AreaSize), then taken in one piece with
// every page committed (CommitPages, or the taker's SlicedCommit), and
// handed out array by array in the same order (CommittedArea::Take).
// One mapping in place of an allocation per array spares the kernel a page
// fault per 4 KiB, the allocator's zeroing and freeing, and lets it back the
// area with huge pages.

#include <cstddef>
#include <span>
#include <type_traits>

namespace tonerender {

// Where every array of an area starts: a multiple of a cache line, so that
// no two arrays written by different threads share one, and of the widest
// vector load or store of the tone kernels (32 bytes).
inline constexpr std::size_t AreaAlignment = 64;

// The bytes of an area that holds the arrays added, in order.
class AreaSize {
 public:
  template <typename T>
  void Add(std::size_t count) {
    bytes_ += Footprint(count * sizeof(T));
  }
  std::size_t bytes() const { return bytes_; }

  // The bytes an array of `bytes` takes in an area: rounded up to
  // AreaAlignment, and under AddressSanitizer a red zone of AreaAlignment
  // more, so that a write past an array's end is reported as it was when
  // every array was an allocation of its own.
  static std::size_t Footprint(std::size_t bytes);

 private:
  std::size_t bytes_ = 0;
};

class CommittedArea {
 public:
  // Who commits the pages: the constructor, or the taker, over pages() (for
  // a commit shared by threads: SlicedCommit), before whatever must not begin
  // while memory may still run short.
  enum class Commit { Now, ByTaker };

  CommittedArea() = default;
  // Takes `bytes` (an AreaSize's) and, with Commit::Now, commits every page
  // of it: throws std::bad_alloc when there is no memory for them, and a
  // memory limit may end the process here, before anything that follows
  // (committed_pages.h). On Linux an anonymous mapping, backed by transparent
  // huge pages where the kernel has them and the area is large enough; on
  // Windows committed virtual memory (system_pages.h); under WebAssembly an
  // allocation, committed as the memory grows.
  explicit CommittedArea(std::size_t bytes, Commit commit = Commit::Now);
  CommittedArea(CommittedArea&& other) noexcept;
  CommittedArea& operator=(CommittedArea&& other) noexcept;
  CommittedArea(const CommittedArea&) = delete;
  CommittedArea& operator=(const CommittedArea&) = delete;
  ~CommittedArea();

  // The next `count` elements of T, at a multiple of AreaAlignment past the
  // array taken before, left as they are (not written by Take). The takes
  // must follow the AreaSize's adds: taking more throws std::length_error.
  template <typename T>
  std::span<T> Take(std::size_t count) {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= AreaAlignment);
    // Elements of a trivial type live in the storage as soon as it is there.
    return {reinterpret_cast<T*>(TakeBytes(count * sizeof(T))), count};
  }

  std::size_t size() const { return size_; }
  // The whole pages that hold the area, from its start: at a multiple of
  // CommitSlice (sliced_commit.h) when the area is that large.
  std::span<std::byte> pages() const { return {data_, mapped_}; }
  // The bytes handed out so far, red zones and rounding included.
  std::size_t taken() const { return taken_; }

 private:
  std::byte* TakeBytes(std::size_t bytes);
  void Release() noexcept;

  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  // the bytes of the mapping: size_ rounded up to whole pages
  std::size_t taken_ = 0;
};

}  // namespace tonerender
