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

// The end of the path's symbolic links; a link that leads nowhere ends at
// the name it leads to, where the new file goes.
std::string EndOfLinks(const std::string& path) {
  std::string end = path;
  // As many links as the system follows in one path (MAXSYMLINKS).
  for (int links = 0; links < 40; ++links) {
    struct stat entry {};
    if (::lstat(end.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) return end;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(end.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) == target.size()) return end;
    target.resize(static_cast<std::size_t>(length));
    const std::size_t slash = end.rfind('/');
    if (target.front() == '/' || slash == std::string::npos) {
      end = std::move(target);
    } else {
      end.resize(slash + 1);
      end += target;
    }
  }
  return end;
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
  std::string end = EndOfLinks(target);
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
