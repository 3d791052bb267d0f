#include "device/alsa_library.h"

#include <dlfcn.h>

namespace tonerender::alsa {
namespace {

// ALSA reports a failure on standard error by default, in lines of its own
// that name its source files; the program says it once, in its own words.
void Silent(const char* /*file*/, int /*line*/, const char* /*function*/, int /*error*/,
            const char* /*format*/, ...) {}

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  // POSIX makes dlsym's object pointer convertible to the function's type.
  function = reinterpret_cast<Function>(
      ::dlsym(library, name));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
  return function != nullptr;
}

const Library* LoadOnce() {
  // Never closed: its functions are in use until the program ends.
  void* handle = ::dlopen(LibraryName.data(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  static Library library{};
  const bool found =
      Find(handle, "snd_pcm_open", library.pcm_open) &&
      Find(handle, "snd_pcm_set_params", library.pcm_set_params) &&
      Find(handle, "snd_pcm_writei", library.pcm_writei) &&
      Find(handle, "snd_pcm_recover", library.pcm_recover) &&
      Find(handle, "snd_pcm_drop", library.pcm_drop) && Find(handle, "snd_pcm_drain", library.pcm_drain) &&
      Find(handle, "snd_pcm_close", library.pcm_close) && Find(handle, "snd_strerror", library.strerror) &&
      Find(handle, "snd_lib_error_set_handler", library.set_error_handler);
  if (!found) return nullptr;
  library.set_error_handler(Silent);
  return &library;
}

}  // namespace

const Library* Load() {
  static const Library* const library = LoadOnce();
  return library;
}

}  // namespace tonerender::alsa
