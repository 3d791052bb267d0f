/*
 * Finds the executable's directory by cutting a path after its last slash.
 */
#include "app/program_directory.h"

#include "io/read_link.h"

namespace tonerender {

std::string DirectoryPart(std::string_view path) {
  if (!path.empty() && path.front() == '"') path.remove_prefix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  // "/opt/t/app" has its last slash at 6, so "/opt/t/" is kept and a file name can follow
  // directly.
  return std::string(path.substr(0, slash + 1));
}

std::string ProgramDirectory(const char* argv0) {
  if (const auto target = ReadLinkWhole("/proc/self/exe")) return DirectoryPart(*target);
  return DirectoryPart(argv0 != nullptr ? argv0 : "");
}

}  // namespace tonerender
