#pragma once
// Running out of memory as an error value: std::bad_alloc, or a size past
// what a container may hold (std::length_error), means ENOMEM wherever an
// error is handed on rather than thrown.

#include <new>
#include <stdexcept>

namespace tonerender {

// Returns body(), or out_of_memory() (of the same type) when body throws
// either of the two.
template <typename BodyFn, typename OutOfMemoryFn>
[[nodiscard]] auto UnlessOutOfMemory(BodyFn&& body, OutOfMemoryFn&& out_of_memory) -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  } catch (const std::length_error&) {
    return out_of_memory();
  }
}

}  // namespace tonerender
