#include <string>
#include <string_view>

#include "io/handles_windows.h"
#include "io/stream_sink.h"

namespace tonerender {
namespace {

// The console's own names, in any case: "CON" or "CONOUT$", with or without
// "\\.\" before them.
bool NamesTheConsole(std::string_view path) {
  if (path.starts_with("\\\\.\\") || path.starts_with("//./")) path.remove_prefix(4);
  std::string upper(path);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper == "CON" || upper == "CONOUT$";
}

}  // namespace

// Windows has no FIFO or socket at a path of a file system: every output
// path is OutputFile's, which refuses a named pipe (\\.\pipe\NAME) as an
// output that cannot seek.
StreamOpen OpenIfStream(const std::string& /*path*/) { return {}; }

bool IsTerminal(const std::string& path) { return NamesTheConsole(path); }

bool IsTerminalDescriptor(int fd) {
  DWORD mode = 0;
  const HANDLE handle = HandleOfDescriptor(fd);
  return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace tonerender
