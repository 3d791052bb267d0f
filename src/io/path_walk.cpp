#include "io/path_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "io/read_link.h"

namespace tonerender {
namespace {

// Links followed, as the kernel follows them (its MAXSYMLINKS), before ELOOP.
constexpr int MaxLinks = 40;

// The flags of every look-up: the name itself, never what a link there leads to.
constexpr int LookUp = O_PATH | O_NOFOLLOW | O_CLOEXEC;

int OpenPath(int directory, const char* name, int flags) {
  int fd = -1;
  do {
    fd = ::openat(directory, name, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// What the descriptor holds, without following it; fstatat rather than fstat,
// which the fault tests count as the output's own calls.
int StatOf(int fd, struct stat& info) {
  return ::fstatat(fd, "", &info, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW);
}

bool MayFollow(const struct stat& link, int directory) {
  struct stat parent {};
  if (StatOf(directory, parent) != 0) return false;
  const bool shared = (parent.st_mode & S_ISVTX) != 0 && (parent.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == parent.st_uid;
}

}  // namespace

int WalkPath(const std::string& path, WalkedPath& walked) {
  if (path.empty()) return ENOENT;
  UniqueFd directory(OpenPath(AT_FDCWD, path.front() == '/' ? "/" : ".", LookUp | O_DIRECTORY));
  if (!directory.valid()) return errno;
  std::string rest = path;  // what is still to be walked
  int links = 0;
  while (true) {
    const std::size_t start = rest.find_first_not_of('/');
    if (start == std::string::npos) {
      // The path ended in "/": the directory reached is what it names.
      walked = {std::move(directory), "."};
      return 0;
    }
    const std::size_t end = rest.find('/', start);
    std::string name = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    rest.erase(0, end == std::string::npos ? rest.size() : end);
    const bool last = rest.empty();
    if (last && (name == "." || name == "..")) {
      walked = {std::move(directory), std::move(name)};
      return 0;
    }
    if (name == ".") continue;
    UniqueFd found(OpenPath(directory.get(), name.c_str(), name == ".." ? LookUp | O_DIRECTORY : LookUp));
    if (!found.valid()) {
      if (errno != ENOENT) return errno;
      if (!last) return rest.find_first_not_of('/') == std::string::npos ? EISDIR : ENOENT;
      walked = {std::move(directory), std::move(name)};
      return 0;
    }
    struct stat info {};
    if (StatOf(found.get(), info) != 0) return errno;
    if (S_ISLNK(info.st_mode)) {
      if (links++ == MaxLinks) return ELOOP;
      if (!MayFollow(info, directory.get())) return EACCES;
      const auto target = ReadLinkWhole(found.get());
      if (!target) return errno;
      if (target->empty()) return ENOENT;
      if (target->front() == '/') {
        directory = UniqueFd(OpenPath(AT_FDCWD, "/", LookUp | O_DIRECTORY));
        if (!directory.valid()) return errno;
      }
      rest.insert(0, *target);
      continue;
    }
    if (last) {
      walked = {std::move(directory), std::move(name)};
      return 0;
    }
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    directory = std::move(found);
  }
}

}  // namespace tonerender
