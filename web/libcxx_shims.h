#pragma once
// Two C++20 library pieces that the sources use and that the libc++ of
// Debian's emscripten (3.1.6, libc++ 13) lacks: std::bit_cast (libc++ 14) and
// std::jthread (libc++ 18). The WebAssembly build includes this header ahead
// of every source file; with a libc++ that has them it adds nothing.

#include <version>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  static_assert(sizeof(To) == sizeof(From));
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif

#if !defined(__cpp_lib_jthread)
#include <thread>
#include <utility>
namespace std {
// A thread joined when it goes out of scope; without stop tokens, which
// nothing here uses.
class jthread {
 public:
  template <class F, class... Args>
  explicit jthread(F&& f, Args&&... args) : thread_(std::forward<F>(f), std::forward<Args>(args)...) {}
  jthread(jthread&&) noexcept = default;
  jthread& operator=(jthread&& other) noexcept {
    if (thread_.joinable()) thread_.join();
    thread_ = std::move(other.thread_);
    return *this;
  }
  ~jthread() {
    if (thread_.joinable()) thread_.join();
  }
  void join() { thread_.join(); }
  bool joinable() const noexcept { return thread_.joinable(); }

 private:
  thread thread_;
};
}  // namespace std
#endif
