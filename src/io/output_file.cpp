#include "io/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <string>
#include <utility>

#include "io/descriptor_writes.h"
#include "io/path_walk.h"

namespace tonerender {
namespace {

template <typename Call>
int RetryOnEintr(Call&& call) {
  int result = 0;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the existing file `name` of `directory` for writing without following
// a link at `name` itself. Read and write where the user may read it; a file
// they may write but not read (mode 0200) is opened for writing alone, as a
// shell's ">" opens it: the output is never read. -1 with errno as open sets
// it.
int OpenExisting(int directory, const std::string& name) {
  const int fd = RetryOnEintr(
      [&] { return ::openat(directory, name.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC); });
  if (fd >= 0 || errno != EACCES) return fd;
  // Without blocking: a FIFO with no reader fails (ENXIO) rather than wait for
  // one for ever. Writes block as usual afterwards.
  const int write_only = RetryOnEintr([&] {
    return ::openat(directory, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  });
  if (write_only < 0) return -1;
  const int flags = ::fcntl(write_only, F_GETFL);
  if (flags < 0 || ::fcntl(write_only, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(write_only);
    errno = error;
    return -1;
  }
  return write_only;
}

// The name of descriptor `fd` under /proc, through which linkat gives an
// unnamed file a name (AT_EMPTY_PATH would need CAP_DAC_READ_SEARCH).
std::string ProcFdName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A file made unnamed in `directory` (O_TMPFILE), mode 0666 less the umask,
// to get its name only once it is whole (linkat). -1 with errno set where
// it cannot be: EOPNOTSUPP, EISDIR or EINVAL on a file system or kernel
// without unnamed files, ENOENT without /proc to name it through.
int CreateUnnamed(int directory) {
  if (::access("/proc/self/fd", X_OK) != 0) {
    errno = ENOENT;
    return -1;
  }
  return RetryOnEintr([&] { return ::openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666); });
}

bool HasNoUnnamedFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

// Copies every byte of `from` into `to` from its start and cuts a longer
// regular `to` behind them. 0 or the errno of the failure.
int CopyWhole(int from, int to) {
  if (::lseek(to, 0, SEEK_SET) < 0) return errno;
  std::array<std::uint8_t, std::size_t{1} << 16> chunk{};
  off_t copied = 0;
  bool wrote_any = false;
  while (true) {
    const ssize_t got = ::pread(from, chunk.data(), chunk.size(), copied);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    if (const int error = WriteAllTo(to, chunk.data(), static_cast<std::size_t>(got), wrote_any))
      return error;
    copied += got;
  }
  struct stat info {};
  if (::fstat(to, &info) != 0) return errno;
  if (S_ISREG(info.st_mode) && info.st_size > copied && ::ftruncate(to, copied) != 0) return errno;
  return 0;
}

}  // namespace

int OutputFile::OpenInPlaceOrCreate() {
  WalkedPath walked;
  if (const int error = WalkPath(path_, walked)) return error;
  const int fd = OpenExisting(walked.directory.get(), walked.name);
  if (fd >= 0) {
    fd_ = UniqueFd(fd);
    return 0;
  }
  // A link put at the name since it was looked at is looked at again.
  if (errno == ELOOP) {
    struct stat info {};
    const bool link =
        ::fstatat(walked.directory.get(), walked.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode);
    return link ? Reopen : ELOOP;
  }
  // Only a missing file is created: any other failure leaves the path alone.
  if (errno != ENOENT) return errno;
  const int unnamed = CreateUnnamed(walked.directory.get());
  if (unnamed >= 0) {
    fd_ = UniqueFd(unnamed);
    unnamed_ = true;
  } else {
    if (!HasNoUnnamedFiles(errno)) return errno;
    // O_EXCL: a file that appeared in between is never taken, let alone truncated.
    const int created = RetryOnEintr([&] {
      return ::openat(walked.directory.get(), walked.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                      0666);
    });
    if (created < 0) return errno == EEXIST ? Reopen : errno;
    fd_ = UniqueFd(created);
    created_ = true;
  }
  directory_ = std::move(walked.directory);
  name_ = std::move(walked.name);
  return 0;
}

int OutputFile::OpenOnce() {
  if (const int error = OpenInPlaceOrCreate()) return error;
  // One run at a time per file: wait for the lock, then make sure that the
  // path still names the file locked; the run that held it may have removed
  // the file it made, or another file may stand at the path now. An unnamed
  // file is nobody else's yet.
  int error = 0;
  struct stat held {};
  struct stat named {};
  if (RetryOnEintr([&] { return ::flock(fd_.get(), LOCK_EX); }) != 0 || ::fstat(fd_.get(), &held) != 0) {
    error = errno;
  } else if (!unnamed_ && (::stat(path_.c_str(), &named) != 0 || !SameFile(held, named))) {
    error = Reopen;
  }
  if (error != 0) {
    RemoveIfStillCreatedAndEmpty();
    Forget();
    return error;
  }
  // Bytes in a file this run created were written by a run that locked it
  // first: that render is not this run's to remove.
  if (held.st_size != 0) created_ = false;
  return 0;
}

void OutputFile::Forget() {
  fd_.Reset();
  directory_.Reset();
  name_.clear();
  created_ = false;
  unnamed_ = false;
}

int OutputFile::GiveName() {
  const std::string proc_name = ProcFdName(fd_.get());
  for (int attempt = 0; attempt < OpenAttempts; ++attempt) {
    if (::linkat(AT_FDCWD, proc_name.c_str(), directory_.get(), name_.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return 0;
    if (errno != EEXIST) return errno;
    // Another file took the name while this one was written: it is written
    // in place, as a file found there at the start would have been.
    const int error = CopyIntoFileNamed();
    if (error != Reopen) return error;
  }
  return EAGAIN;
}

int OutputFile::CopyIntoFileNamed() {
  WalkedPath walked;
  if (const int error = WalkPath(path_, walked)) return error;
  const UniqueFd older(OpenExisting(walked.directory.get(), walked.name));
  if (!older.valid()) return errno == ENOENT || errno == ELOOP ? Reopen : errno;
  if (RetryOnEintr([&] { return ::flock(older.get(), LOCK_EX); }) != 0) return errno;
  return CopyWhole(fd_.get(), older.get());
}

void OutputFile::Reserve(std::uint64_t length) {
  if (!fd_.valid() || !(created_ || unnamed_) || wrote_any_ || reserved_ != 0 || length == 0 ||
      length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return;
  reserved_ = length;
  // A file system without reservations (EOPNOTSUPP) has nothing to give back;
  // one that ran short part-way (ENOSPC) keeps what it reserved, past the end
  // of the still empty file.
  if (::fallocate(fd_.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length)) != 0) {
    GiveBackReservedFrom(0);
  }
}

void OutputFile::GiveBackReservedFrom(std::uint64_t end) {
  // Cutting a file at its own end changes none of its bytes, and the file
  // system gives back the room reserved past it (ext4 and XFS do so on every
  // truncation; a hole punched there would be ignored).
  if (reserved_ > end) (void)::ftruncate(fd_.get(), static_cast<off_t>(end));
  reserved_ = 0;
}

int OutputFile::CutAt(std::uint64_t length) {
  if (!fd_.valid()) return EBADF;
  struct stat info {};
  const auto size = static_cast<off_t>(length);
  const bool cut_failed = ::fstat(fd_.get(), &info) != 0 ||
                          (S_ISREG(info.st_mode) && info.st_size > size && ::ftruncate(fd_.get(), size) != 0);
  if (cut_failed) return errno;
  GiveBackReservedFrom(std::min(length, static_cast<std::uint64_t>(info.st_size)));
  return 0;
}

int OutputFile::WriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
  if (!fd_.valid()) return EBADF;
  if (::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return errno;
  return WriteAll(bytes, count);
}

int OutputFile::Close() {
  if (!fd_.valid()) return EBADF;
  // An unnamed file gets its name now that it is whole; one that cannot
  // get it is gone with its descriptor.
  int error = unnamed_ ? GiveName() : 0;
  if (fd_.Close() != 0 && error == 0) error = errno;
  Forget();
  return error;
}

void OutputFile::RemoveIfStillCreatedAndEmpty() {
  if (!created_ || wrote_any_ || !fd_.valid()) return;
  // Checked now, with the lock still held: the name must still lead to this
  // very file, and the file must still be empty. When either cannot be told,
  // the file stays.
  struct stat held {};
  struct stat named {};
  if (::fstat(fd_.get(), &held) != 0 ||
      ::fstatat(directory_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return;
  }
  if (!SameFile(held, named) || held.st_size != 0) return;
  ::unlinkat(directory_.get(), name_.c_str(), 0);
}

void OutputFile::Abandon() {
  RemoveIfStillCreatedAndEmpty();
  // A file that stays keeps what was written; the room reserved past that
  // goes back. Its end cannot be told: the room stays.
  // An unnamed file goes with its descriptor, room and all.
  struct stat held {};
  if (reserved_ != 0 && !unnamed_ && fd_.valid() && ::fstat(fd_.get(), &held) == 0) {
    GiveBackReservedFrom(static_cast<std::uint64_t>(held.st_size));
  }
  Forget();
}

}  // namespace tonerender
