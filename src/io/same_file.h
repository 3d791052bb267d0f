#pragma once
// Which file a path or an open descriptor stands for: how a run tells that
// its output would be its own score, however either is spelled.

#include <cstdint>
#include <optional>
#include <string>

namespace tonerender {

// The device and inode (on Windows the volume's serial number and the file's
// index), wide enough for either system's.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The file at `path`, links followed (a hard link is the same file too);
// none when nothing stands there.
std::optional<FileIdentity> IdentityOfPath(const std::string& path);

// The file open at `fd`, when it is one that a render could write over: a
// regular file or a block device. A pipe, a socket or a terminal has none:
// the same one is often both standard input and standard output, and what
// is read from it is never written back.
std::optional<FileIdentity> IdentityOfDescriptor(int fd);

}  // namespace tonerender
