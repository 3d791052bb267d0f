#include "encode/encoder_libraries.h"

#include <dlfcn.h>

#include <string_view>

#include "io/io_error.h"

namespace tonerender {
namespace {

// The reasons are one line each: the names in them, and the loader's words,
// are escaped as a file's name is (io/io_error.h).

// Why `library` did not load, from the loader's message `loader_says`: a
// library the loader cannot find anywhere is named first in its message
// ("libFLAC.so.12: cannot open shared object file: ..."); anything else is
// told in the loader's words, which name the file concerned.
std::string NotLoaded(const SharedLibrary& library, std::string_view loader_says) {
  const std::string not_found = std::string(library.soname) + ": cannot open shared object file";
  std::string reason = EscapedForTerminal(library.soname);
  if (loader_says.starts_with(not_found)) {
    reason += " is not installed";
  } else {
    reason += " cannot be loaded: ";
    reason += EscapedForTerminal(loader_says);
  }
  return reason + " (apt-get install " + library.package + ")";
}

std::string Lacks(const SharedLibrary& library, std::string_view function) {
  return EscapedForTerminal(library.soname) + " has no function " + std::string(function) +
         " (apt-get install " + library.package + ")";
}

// The function `name` of the library `handle` into `slot`, which takes its
// type from the library's prototype.
template <typename Pointer>
bool Resolve(void* handle, const char* name, Pointer& slot) {
  // POSIX has dlsym give the address of a function as a void*.
  slot = reinterpret_cast<Pointer>(::dlsym(handle, name));
  return slot != nullptr;
}

// Opens `library`, or says why not in `result`.
template <typename Functions>
void* Open(const SharedLibrary& library, LoadedLibrary<Functions>& result) {
  // Every function resolved now, and none of the library's names seen by the
  // program or by any library loaded later.
  void* const handle = ::dlopen(library.soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* const loader_says = ::dlerror();
    result.unavailable = NotLoaded(library, loader_says != nullptr ? loader_says : "");
  }
  return handle;
}

// A library with a function missing is not the one the program was built
// against: its table is left empty and the library closed again.
#define TONERENDER_RESOLVE(prefix, name)                        \
  if (!Resolve(handle, #prefix #name, result.functions.name)) { \
    result.functions = {};                                      \
    result.unavailable = Lacks(library, #prefix #name);         \
    ::dlclose(handle);                                          \
    return result;                                              \
  }

}  // namespace

LoadedLibrary<FlacFunctions> LoadFlac(const SharedLibrary& library) {
  LoadedLibrary<FlacFunctions> result;
  void* const handle = Open(library, result);
  if (handle == nullptr) return result;
  TONERENDER_FLAC_FUNCTIONS(TONERENDER_RESOLVE)
  return result;
}

LoadedLibrary<OpusencFunctions> LoadOpusenc(const SharedLibrary& library) {
  LoadedLibrary<OpusencFunctions> result;
  void* const handle = Open(library, result);
  if (handle == nullptr) return result;
  TONERENDER_OPUSENC_FUNCTIONS(TONERENDER_RESOLVE)
  return result;
}

LoadedLibrary<SndfileFunctions> LoadSndfile(const SharedLibrary& library) {
  LoadedLibrary<SndfileFunctions> result;
  void* const handle = Open(library, result);
  if (handle == nullptr) return result;
  TONERENDER_SNDFILE_FUNCTIONS(TONERENDER_RESOLVE)
  return result;
}

#undef TONERENDER_RESOLVE

// A function's static is initialised once, by the first thread to reach it,
// while any other waits.
const LoadedLibrary<FlacFunctions>& Flac() {
  static const LoadedLibrary<FlacFunctions> library = LoadFlac(FlacLibrary);
  return library;
}

const LoadedLibrary<OpusencFunctions>& Opusenc() {
  static const LoadedLibrary<OpusencFunctions> library = LoadOpusenc(OpusencLibrary);
  return library;
}

const LoadedLibrary<SndfileFunctions>& Sndfile() {
  static const LoadedLibrary<SndfileFunctions> library = LoadSndfile(SndfileLibrary);
  return library;
}

}  // namespace tonerender
