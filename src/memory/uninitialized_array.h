#pragma once
// A fixed-size array whose elements start out unwritten: the WAV writer's
// buffers (the bytes pending for its sink, and the pieces of one gathered
// write) are committed up front (memory/committed_pages.h) and every element
// is written before it is read, so zeroing them first would only touch every
// page once more.

#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>

namespace tonerender {

template <typename T>
class UninitializedArray {
  static_assert(std::is_trivially_default_constructible_v<T>);

 public:
  UninitializedArray() = default;
  explicit UninitializedArray(std::size_t size) : data_(new T[size]), size_(size) {}

  std::span<T> span() { return {data_.get(), size_}; }
  std::span<const T> span() const { return {data_.get(), size_}; }
  T* data() { return data_.get(); }
  T& operator[](std::size_t i) { return data_[i]; }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<T[]> data_;  // new T[n]: default-initialised, so left unwritten
  std::size_t size_ = 0;
};

}  // namespace tonerender
