#pragma once
// An allocator for a vector whose room is sized up front and written later:
// the values it makes room for are left as they are, so room not yet written
// is not touched, and its pages are not made, until values go in (the plan's
// sequence of a long score, render/tone_plan.h).

#include <memory>
#include <new>
#include <utility>

namespace tonerender {

template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <typename U>
  explicit UninitializedAllocator(const UninitializedAllocator<U>& /*other*/) noexcept {}
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

}  // namespace tonerender
