#include "io/file_open.h"

#include <fcntl.h>

#include <cerrno>

#include "io/handles_windows.h"

namespace tonerender {

int OpenForReading(const std::string& path) {
  const std::wstring wide = WidePath(path);
  const HANDLE handle =
      ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // Windows opens no directory as a file; Linux opens it, and its read
    // fails: either way the message is that it is a directory.
    errno = error == ERROR_ACCESS_DENIED && IsDirectory(path) ? EISDIR : ErrnoOfWindowsError(error);
    return -1;
  }
  return DescriptorOverHandle(handle, _O_RDONLY);
}

int OpenEmptiedForWriting(const std::string& path) {
  const HANDLE handle = ::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    errno = error == ERROR_ACCESS_DENIED && IsDirectory(path) ? EISDIR : ErrnoOfWindowsError(error);
    return -1;
  }
  return DescriptorOverHandle(handle, _O_WRONLY);
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace tonerender
