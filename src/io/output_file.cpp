#include "io/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "io/descriptor_writes.h"
#include "io/read_link.h"

namespace tonerender {
namespace {

// OpenOnce's answer when the file changed under it and must be opened again.
constexpr int Reopen = -1;

// Times the open starts over when files keep appearing and disappearing at
// the path; past that the run fails with EAGAIN rather than loop.
constexpr int OpenAttempts = 8;

// Links followed, as the kernel follows them (its MAXSYMLINKS), before ELOOP.
constexpr int MaxLinks = 40;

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

// The directory a relative link target starts from: `name` through its last
// "/", or "./".
std::string DirectoryOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string("./") : name.substr(0, slash + 1);
}

// The kernel's rule for links in a sticky, world-writable directory such as
// /tmp (fs.protected_symlinks): only a link of this user's own, or of the
// directory's owner, is followed there. The writer applies it itself to every
// link on the way to the output, dangling or not, whatever the setting: a
// link planted there by another user must neither create a file where they
// choose nor lead the run to write over a file of someone else's.
bool MayFollow(const struct stat& link, const std::string& directory) {
  struct stat parent {};
  if (::stat(directory.c_str(), &parent) != 0) return false;
  const bool shared = (parent.st_mode & S_ISVTX) != 0 && (parent.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == parent.st_uid;
}

// The name at the end of the chain of symbolic links that `path` starts
// (`path` itself when it is no link; a relative target taken from its link's
// directory), whether or not a file stands there: where an existing file is
// opened, and where the kernel creates one with O_CREAT alone. Every link of
// the chain must pass MayFollow, the one that leads to an existing file as
// much as one that leads nowhere. Returns 0 with `name` set, Reopen when a
// link changed while it was followed, or an errno.
int FollowLinks(const std::string& path, std::string& name) {
  name = path;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(info.st_mode)) return 0;
    if (links == MaxLinks) return ELOOP;
    const std::string directory = DirectoryOf(name);
    if (!MayFollow(info, directory)) return EACCES;
    const auto target = ReadLinkWhole(name);
    if (!target) return errno == ENOENT || errno == EINVAL ? Reopen : errno;
    if (target->empty()) return ENOENT;
    name = target->front() == '/' ? *target : directory + *target;
  }
}

// Opens the existing file `name` for writing without following a link at
// `name` itself. Read and write where the user may read it; a file they may
// write but not read (mode 0200) is opened for writing alone, as a shell's ">"
// opens it: the output is never read. -1 with errno as open sets it.
int OpenExisting(const std::string& name) {
  const int fd = RetryOnEintr([&] { return ::open(name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC); });
  if (fd >= 0 || errno != EACCES) return fd;
  // Without blocking: a FIFO with no reader fails (ENXIO) rather than wait for
  // one for ever. Writes block as usual afterwards.
  const int write_only =
      RetryOnEintr([&] { return ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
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

}  // namespace

OutputFile::~OutputFile() {
  if (fd_.valid()) Abandon();
}

std::optional<IoError> OutputFile::Open(const std::string& path) {
  path_ = path;
  int error = Reopen;
  for (int attempt = 0; attempt < OpenAttempts && error == Reopen; ++attempt) error = OpenOnce();
  if (error == 0) return std::nullopt;
  return IoError{path_, error == Reopen ? EAGAIN : error};
}

int OutputFile::OpenInPlaceOrCreate() {
  std::string name;
  if (const int error = FollowLinks(path_, name)) return error;
  const int fd = OpenExisting(name);
  if (fd >= 0) {
    fd_ = UniqueFd(fd);
    return 0;
  }
  // A link put at `name` since it was looked at is looked at again.
  if (errno == ELOOP) {
    struct stat info {};
    return ::lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode) ? Reopen : ELOOP;
  }
  // Only a missing file is created: any other failure leaves the path alone.
  if (errno != ENOENT) return errno;
  // O_EXCL: a file that appeared in between is never taken, let alone truncated.
  const int created =
      RetryOnEintr([&] { return ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
  if (created < 0) return errno == EEXIST ? Reopen : errno;
  fd_ = UniqueFd(created);
  created_path_ = std::move(name);
  return 0;
}

int OutputFile::OpenOnce() {
  if (const int error = OpenInPlaceOrCreate()) return error;
  // One run at a time per file: wait for the lock, then make sure that the
  // path still names the file locked; the run that held it may have removed
  // the file it made, or another file may stand at the path now.
  int error = 0;
  struct stat held {};
  struct stat named {};
  if (RetryOnEintr([&] { return ::flock(fd_.get(), LOCK_EX); }) != 0 || ::fstat(fd_.get(), &held) != 0) {
    error = errno;
  } else if (::stat(path_.c_str(), &named) != 0 || !SameFile(held, named)) {
    error = Reopen;
  }
  if (error != 0) {
    RemoveIfStillCreatedAndEmpty();
    fd_.Reset();
    created_path_.clear();
    return error;
  }
  // Bytes in a file this run created were written by a run that locked it
  // first: that render is not this run's to remove.
  if (held.st_size != 0) created_path_.clear();
  return 0;
}

void OutputFile::Reserve(std::uint64_t length) {
  if (!fd_.valid() || created_path_.empty() || wrote_any_ || reserved_ != 0 || length == 0 ||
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

int OutputFile::WriteAll(const std::uint8_t* bytes, std::size_t count) {
  if (!fd_.valid()) return EBADF;
  return WriteAllTo(fd_.get(), bytes, count, wrote_any_);
}

int OutputFile::WriteGathered(iovec* pieces, std::size_t count) {
  if (!fd_.valid()) return EBADF;
  return WriteGatheredTo(fd_.get(), pieces, count, wrote_any_);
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
  created_path_.clear();
  if (!fd_.valid()) return EBADF;
  return fd_.Close() != 0 ? errno : 0;
}

void OutputFile::RemoveIfStillCreatedAndEmpty() {
  if (created_path_.empty() || wrote_any_ || !fd_.valid()) return;
  // Checked now, with the lock still held: the name must still lead to this
  // very file, and the file must still be empty. When either cannot be told,
  // the file stays.
  struct stat held {};
  struct stat named {};
  if (::fstat(fd_.get(), &held) != 0 || ::lstat(created_path_.c_str(), &named) != 0) return;
  if (!SameFile(held, named) || held.st_size != 0) return;
  ::unlink(created_path_.c_str());
}

void OutputFile::Abandon() {
  RemoveIfStillCreatedAndEmpty();
  // A file that stays keeps what was written; the room reserved past that
  // goes back. Its end cannot be told: the room stays.
  struct stat held {};
  if (reserved_ != 0 && fd_.valid() && ::fstat(fd_.get(), &held) == 0) {
    GiveBackReservedFrom(static_cast<std::uint64_t>(held.st_size));
  }
  fd_.Reset();
  created_path_.clear();
}

}  // namespace tonerender
