#include "io/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "io/unique_fd.h"

namespace tonerender {
namespace {

// The directory a relative link target starts from: `name` through its last
// "/", or "./".
std::string DirectoryOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string("./") : name.substr(0, slash + 1);
}

// The end of the chain of symbolic links that `path` starts, as one render's
// output follows it (io/output_file.h): a link that leads nowhere ends at the
// name it leads to, where the new file goes, and a link in a sticky
// directory everybody may write to (/tmp) is followed only when it is this
// user's or the directory's owner's, else EACCES. Returns 0 or an errno.
int FollowLinks(const std::string& path, std::string& end) {
  end = path;
  // As many links as the system follows in one path (MAXSYMLINKS).
  for (int links = 0; links < 40; ++links) {
    struct stat link {};
    if (::lstat(end.c_str(), &link) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(link.st_mode)) return 0;
    const std::string directory = DirectoryOf(end);
    struct stat parent {};
    if (::stat(directory.c_str(), &parent) != 0) return errno;
    const bool shared = (parent.st_mode & S_ISVTX) != 0 && (parent.st_mode & S_IWOTH) != 0;
    if (shared && link.st_uid != ::geteuid() && link.st_uid != parent.st_uid) return EACCES;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(end.c_str(), target.data(), target.size());
    if (length < 0) return errno;
    if (length == 0 || static_cast<std::size_t>(length) == target.size()) return ENAMETOOLONG;
    target.resize(static_cast<std::size_t>(length));
    if (target.front() == '/') {
      end = std::move(target);
    } else {
      end = directory + target;
    }
  }
  return ELOOP;
}

// 0666 less the umask, which is read by setting it and setting it back: the
// program has no other thread then that creates files.
mode_t CreatedMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)), path_(std::exchange(other.path_, {})) {}

ReplacementFile::~ReplacementFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

bool ReplacementFile::CanReplace(const std::string& target) {
  struct stat entry {};
  if (::stat(target.c_str(), &entry) != 0) return errno == ENOENT;
  return S_ISREG(entry.st_mode);
}

std::variant<ReplacementFile, IoError> ReplacementFile::Create(const std::string& target) {
  std::string end;
  if (const int error = FollowLinks(target, end); error != 0) return IoError{target, error};
  // An older file this user may not write is not replaced either, as one
  // render would not write into it.
  if (::faccessat(AT_FDCWD, end.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
    return IoError{target, errno};
  }
  const std::size_t slash = end.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  std::string path = end.substr(0, name_start) + "." + end.substr(name_start) + ".XXXXXX";
  UniqueFd fd(::mkostemp(path.data(), O_CLOEXEC));
  if (!fd.valid()) return IoError{target, errno};
  ReplacementFile file(std::move(end), std::move(path));
  if (fd.Close() != 0) return IoError{target, errno};
  return file;
}

std::optional<IoError> ReplacementFile::Commit() {
  struct stat older {};
  const bool had_older = ::stat(target_.c_str(), &older) == 0;
  if (had_older) {
    // Giving the owner back is for a user who may (root); anyone else's new
    // file is theirs, as a file they create.
    if (older.st_uid != ::geteuid() || older.st_gid != ::getegid()) {
      [[maybe_unused]] const int ignored = ::chown(path_.c_str(), older.st_uid, older.st_gid);
    }
  }
  const mode_t mode = had_older ? older.st_mode & 07777 : CreatedMode();
  if (::chmod(path_.c_str(), mode) != 0 || ::rename(path_.c_str(), target_.c_str()) != 0) {
    return IoError{target_, errno};
  }
  path_.clear();
  return std::nullopt;
}

}  // namespace tonerender
