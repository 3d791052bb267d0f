/*
 * Finds a file's identity through a Windows handle, opened briefly for a path or borrowed from a
 * descriptor.
 */
#include "io/same_file.h"

#include "io/handles_windows.h"

namespace tonerender {

// CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS.
std::optional<FileIdentity> IdentityOfPath(const std::string& path) {
  // No access asked for: the file's attributes only, directories too.
  const HANDLE handle =
      ::CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  // Read before CloseHandle, since the handle is invalid afterwards.
  const auto identity = IdentityOfHandle(handle);
  ::CloseHandle(handle);
  return identity;
}

std::optional<FileIdentity> IdentityOfDescriptor(int fd) {
  const HANDLE handle = HandleOfDescriptor(fd);
  if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
  // The handle still belongs to the descriptor, so it is not closed here.
  return IdentityOfHandle(handle);
}

}  // namespace tonerender
