#pragma once
// What the Windows files of io/ share (built on Windows alone): paths and
// texts between the program's UTF-8 and the UTF-16 of Windows' wide calls,
// a Windows error as the errno the rest of the program speaks, and the
// handle beneath a C run-time descriptor.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "io/same_file.h"

namespace tonerender {

// `text` in UTF-16; a byte that is no part of UTF-8 becomes U+FFFD.
std::wstring WideFromUtf8(std::string_view text);

// The path `path` for the wide calls: WideFromUtf8's, and, when it is long
// enough to meet Windows' limit of MAX_PATH (260) characters, made whole
// (GetFullPathNameW) and marked "\\?\" (or "\\?\UNC\"), which lifts the
// limit: a path of any length then opens.
std::wstring WidePath(const std::string& path);

// `text` in UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

// The errno whose words (strerror) say what the Windows error `error` (from
// GetLastError) says, so that a message reads as it does on Linux: a missing
// file or directory is ENOENT, a refused access EACCES, a full disk ENOSPC,
// a pipe whose reader left EPIPE; an error without a counterpart is EIO.
int ErrnoOfWindowsError(DWORD error);

// The same for the last error of this thread.
int ErrnoOfLastError();

// The handle that C run-time descriptor `fd` stands for, or
// INVALID_HANDLE_VALUE when it stands for none.
HANDLE HandleOfDescriptor(int fd);

// A descriptor of the C run-time over `handle`, which it then owns (binary
// mode: no byte is translated), or -1 with errno set, `handle` closed.
int DescriptorOverHandle(HANDLE handle, int flags);

// The volume and file index of the file open at `handle`: one file, however
// many names and links lead to it.
std::optional<FileIdentity> IdentityOfHandle(HANDLE handle);

}  // namespace tonerender
