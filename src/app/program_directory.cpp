#include "app/program_directory.h"

#include <unistd.h>

#include <new>
#include <vector>

namespace tonerender {

std::optional<std::string> ReadLinkWhole(const std::string& link) {
  try {
    std::vector<char> buffer(255);
    while (true) {
      const ssize_t got = ::readlink(link.c_str(), buffer.data(), buffer.size());
      if (got < 0) return std::nullopt;
      const auto length = static_cast<std::size_t>(got);
      // A read that fills the buffer may have been cut short.
      if (length < buffer.size()) return std::string(buffer.data(), length);
      buffer.resize(length + 256);
    }
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::string DirectoryPart(std::string_view path) {
  if (!path.empty() && path.front() == '"') path.remove_prefix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash + 1));
}

std::string ProgramDirectory(const char* argv0) {
  if (const auto target = ReadLinkWhole("/proc/self/exe")) return DirectoryPart(*target);
  return DirectoryPart(argv0 != nullptr ? argv0 : "");
}

}  // namespace tonerender
