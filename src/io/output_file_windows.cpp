// OutputFile on Windows, through the wide calls of the Windows API, with the
// same promises in Windows' terms:
//  - An existing file is opened in place (CreateFileW, OPEN_EXISTING), never
//    truncated on opening; a read-only file is refused (EACCES) and a
//    directory too (EISDIR).
//  - A missing file is made under a temporary name beside it (".NAME.XXXXXXXX",
//    CREATE_NEW, so nothing that appeared meanwhile is taken), marked at once
//    to be deleted when its handle closes (FileDispositionInfo): until Close
//    no failure and no end of the process leaves it behind. Close lifts the
//    mark and renames it to its name, never over another file
//    (MoveFileExW without MOVEFILE_REPLACE_EXISTING); should another file
//    have taken the name meanwhile, that one is written in place with these
//    bytes under its lock, and the temporary file goes.
//  - The lock two runs respect is LockFileEx's, exclusive, on one byte far
//    past the end of any WAV file: like Linux's flock it binds only the runs
//    that ask for it, so that a player still reading the older file is not
//    refused its reads, as a lock over the bytes themselves would refuse
//    them. The handles share reading, writing and deleting, so that a
//    second run opens the file and waits at the lock (a share mode would
//    turn it away at once instead).
//  - Room is reserved for a file this run creates (FileAllocationInfo), and
//    given back past the last byte of a file that ends short of it.
// In the class's members, `unnamed_` marks the file under its temporary name
// (`name_`), to be named at Close; `created_` and `directory_` are not used.
#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include "io/descriptor_writes.h"
#include "io/file_open.h"
#include "io/handles_windows.h"
#include "io/output_file.h"

namespace tonerender {
namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The byte every run locks: far beyond any file a render writes (a WAV file
// stays below 4 GiB), and below the largest offset Windows takes.
constexpr DWORD LockedOffsetHigh = 0x7FFFFFFF;
constexpr DWORD LockedOffsetLow = 0;

HANDLE HandleOf(const UniqueFd& fd) { return HandleOfDescriptor(fd.get()); }

// Opens the existing file at `path` for reading and writing, or for writing
// alone when reading it is not allowed (the output is never read).
HANDLE OpenExisting(const std::wstring& path) {
  const HANDLE both = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (both != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_ACCESS_DENIED) return both;
  return ::CreateFileW(path.c_str(), GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// The errno of a failed open of `path`: a directory is EISDIR, as on Linux,
// where Windows says only that access is denied.
int OpenFailure(const std::string& path, DWORD error) {
  if (error == ERROR_ACCESS_DENIED && IsDirectory(path)) return EISDIR;
  return ErrnoOfWindowsError(error);
}

bool SetDeleteOnClose(HANDLE handle, bool delete_on_close) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = delete_on_close ? TRUE : FALSE;
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Waits for the runs' lock of the file at `handle`. 0 or the errno.
int Lock(HANDLE handle) {
  OVERLAPPED where{};
  where.Offset = LockedOffsetLow;
  where.OffsetHigh = LockedOffsetHigh;
  if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &where) == 0) return ErrnoOfLastError();
  return 0;
}

int SeekTo(HANDLE handle, std::uint64_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  return ::SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) != 0 ? 0 : ErrnoOfLastError();
}

// The file's size in `size`; 0 or the errno.
int SizeOf(HANDLE handle, std::uint64_t& size) {
  LARGE_INTEGER got{};
  if (::GetFileSizeEx(handle, &got) == 0) return ErrnoOfLastError();
  size = static_cast<std::uint64_t>(got.QuadPart);
  return 0;
}

// Ends the file at `length`. 0 or the errno.
int EndAt(HANDLE handle, std::uint64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  return ::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) != 0 ? 0
                                                                                        : ErrnoOfLastError();
}

// Copies every byte of `from` into `to` from its start and cuts a longer `to`
// behind them. 0 or the errno of the failure.
int CopyWhole(HANDLE from, int to) {
  const HANDLE target = HandleOfDescriptor(to);
  if (const int error = SeekTo(from, 0)) return error;
  if (const int error = SeekTo(target, 0)) return error;
  std::array<std::uint8_t, std::size_t{1} << 16> chunk{};
  std::uint64_t copied = 0;
  bool wrote_any = false;
  while (true) {
    DWORD got = 0;
    if (::ReadFile(from, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) == 0) {
      return ErrnoOfLastError();
    }
    if (got == 0) break;
    if (const int error = WriteAllTo(to, chunk.data(), got, wrote_any)) return error;
    copied += got;
  }
  std::uint64_t size = 0;
  if (const int error = SizeOf(target, size)) return error;
  return size > copied ? EndAt(target, copied) : 0;
}

// The directory part of `path`, through its last "\" or "/", and the name after it.
std::wstring::size_type NameStart(const std::wstring& path) {
  const auto separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? 0 : separator + 1;
}

}  // namespace

int OutputFile::OpenInPlaceOrCreate() {
  const std::wstring wide = WidePath(path_);
  const HANDLE existing = OpenExisting(wide);
  if (existing != INVALID_HANDLE_VALUE) {
    // A pipe cannot take bytes at an offset, and the WAV writer writes its
    // header last.
    if (::GetFileType(existing) == FILE_TYPE_PIPE) {
      ::CloseHandle(existing);
      return ESPIPE;
    }
    fd_ = UniqueFd(DescriptorOverHandle(existing, _O_RDWR));
    return fd_.valid() ? 0 : errno;
  }
  // Only a missing file is created: a missing directory, or any other
  // failure, leaves the path alone.
  if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) return OpenFailure(path_, error);

  const std::wstring beside = wide.substr(0, NameStart(wide)) + L"." + wide.substr(NameStart(wide)) + L".";
  for (int attempt = 0; attempt < OpenAttempts; ++attempt) {
    std::array<wchar_t, 9> suffix{};
    const auto mix = static_cast<unsigned>(::GetCurrentProcessId() * 2654435761U) ^
                     static_cast<unsigned>(::GetTickCount64() * 40503U) ^
                     static_cast<unsigned>(attempt * 977U);
    std::swprintf(suffix.data(), suffix.size(), L"%08X", mix);
    const std::wstring temporary = beside + suffix.data();
    const HANDLE made = ::CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, ShareAll,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return OpenFailure(path_, error);
    }
    if (!SetDeleteOnClose(made, true)) {
      const int error = ErrnoOfLastError();
      ::CloseHandle(made);
      ::DeleteFileW(temporary.c_str());
      return error;
    }
    fd_ = UniqueFd(DescriptorOverHandle(made, _O_RDWR));
    if (!fd_.valid()) return errno;  // the handle is closed, and the file gone with it
    unnamed_ = true;
    name_ = Utf8FromWide(temporary);
    return 0;
  }
  return EAGAIN;
}

int OutputFile::OpenOnce() {
  if (const int error = OpenInPlaceOrCreate()) return error;
  // A file under its temporary name is nobody else's yet; any other waits
  // for the lock, and then must still be the file the path names: the run
  // that held it may have put another file there.
  const HANDLE handle = HandleOf(fd_);
  if (unnamed_ || ::GetFileType(handle) != FILE_TYPE_DISK) return 0;
  int error = Lock(handle);
  if (error == 0) {
    const auto held = IdentityOfHandle(handle);
    if (!held || held != IdentityOfPath(path_)) error = Reopen;
  }
  if (error != 0) Forget();
  return error;
}

void OutputFile::Forget() {
  fd_.Reset();
  name_.clear();
  unnamed_ = false;
  created_ = false;
}

int OutputFile::GiveName() {
  const HANDLE handle = HandleOf(fd_);
  const std::wstring temporary = WidePath(name_);
  const std::wstring target = WidePath(path_);
  for (int attempt = 0; attempt < OpenAttempts; ++attempt) {
    // The mark goes first: Windows renames no file that is to be deleted.
    if (!SetDeleteOnClose(handle, false)) return ErrnoOfLastError();
    if (::MoveFileExW(temporary.c_str(), target.c_str(), 0) != 0) return 0;
    const DWORD failure = ::GetLastError();
    (void)SetDeleteOnClose(handle, true);
    if (failure != ERROR_ALREADY_EXISTS && failure != ERROR_FILE_EXISTS) return OpenFailure(path_, failure);
    // Another file took the name while this one was written: it is written
    // in place, as a file found there at the start would have been.
    const int error = CopyIntoFileNamed();
    if (error != Reopen) return error;
  }
  return EAGAIN;
}

int OutputFile::CopyIntoFileNamed() {
  const HANDLE older = OpenExisting(WidePath(path_));
  if (older == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? Reopen : OpenFailure(path_, error);
  }
  const UniqueFd held(DescriptorOverHandle(older, _O_RDWR));
  if (!held.valid()) return errno;
  if (const int error = Lock(older)) return error;
  return CopyWhole(HandleOf(fd_), held.get());
}

void OutputFile::Reserve(std::uint64_t length) {
  if (!fd_.valid() || !unnamed_ || wrote_any_ || reserved_ != 0 || length == 0) return;
  reserved_ = length;
  FILE_ALLOCATION_INFO room{};
  room.AllocationSize.QuadPart = static_cast<LONGLONG>(length);
  if (::SetFileInformationByHandle(HandleOf(fd_), FileAllocationInfo, &room, sizeof room) == 0) {
    GiveBackReservedFrom(0);
  }
}

void OutputFile::GiveBackReservedFrom(std::uint64_t end) {
  if (reserved_ > end) {
    FILE_ALLOCATION_INFO room{};
    room.AllocationSize.QuadPart = static_cast<LONGLONG>(end);
    (void)::SetFileInformationByHandle(HandleOf(fd_), FileAllocationInfo, &room, sizeof room);
  }
  reserved_ = 0;
}

int OutputFile::CutAt(std::uint64_t length) {
  if (!fd_.valid()) return EBADF;
  const HANDLE handle = HandleOf(fd_);
  // A device (NUL) has no length to cut.
  if (::GetFileType(handle) != FILE_TYPE_DISK) return 0;
  std::uint64_t size = 0;
  if (const int error = SizeOf(handle, size)) return error;
  if (size > length) {
    if (const int error = EndAt(handle, length)) return error;
  }
  GiveBackReservedFrom(std::min(length, size));
  return 0;
}

int OutputFile::WriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
  if (!fd_.valid()) return EBADF;
  if (const int error = SeekTo(HandleOf(fd_), offset)) return error;
  return WriteAll(bytes, count);
}

int OutputFile::Close() {
  if (!fd_.valid()) return EBADF;
  int error = unnamed_ ? GiveName() : 0;
  if (fd_.Close() != 0 && error == 0) error = errno;
  Forget();
  return error;
}

void OutputFile::Abandon() {
  // A file under its temporary name still carries its mark: it goes as its
  // handle closes, room and all. Any other keeps what was written.
  Forget();
}

}  // namespace tonerender
