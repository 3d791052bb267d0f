#include <windows.h>

#include <string>

#include "app/program_directory.h"
#include "io/handles_windows.h"

namespace tonerender {

std::string DirectoryPart(std::string_view path) {
  if (!path.empty() && path.front() == '"') path.remove_prefix(1);
  const std::size_t separator = path.find_last_of("\\/");
  if (separator == std::string_view::npos) return {};
  return std::string(path.substr(0, separator + 1));
}

std::string ProgramDirectory(const char* argv0) {
  // GetModuleFileNameW cuts a name longer than its buffer and says so only
  // by filling it: the buffer doubles until the name fits, however long.
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) break;
    if (length < name.size()) {
      name.resize(length);
      return DirectoryPart(Utf8FromWide(name));
    }
    name.resize(name.size() * 2);
  }
  return DirectoryPart(argv0 != nullptr ? argv0 : "");
}

}  // namespace tonerender
