#pragma once
// A whole new file put in the place of an older one at once: written under a
// temporary name beside it, then renamed over it. Until then the older file
// stays whole and unchanged, and a write that fails or is stopped part-way
// leaves no file behind at all: readers of the path see the old file or the
// new one, never half of either.
//
// The new file is a new inode: it takes the older file's permission bits
// and, where this user may give them, its owner and group (else it belongs
// to this user, as a file this user creates would); other names (hard links)
// of the older file keep the older content.

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "io/io_error.h"

namespace tonerender {

class ReplacementFile {
 public:
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  // Removes the temporary file unless it was committed.
  ~ReplacementFile();

  // True when the file at `target` may be replaced so: it is a regular file,
  // or nothing is there, through any symbolic links. A stream or a device
  // (a FIFO, /dev/null) is written as it is, in place.
  static bool CanReplace(const std::string& target);

  // Creates an empty file ".NAME.XXXXXX" (mkstemp, mode 0600 for now) in the
  // directory of the file at `target`, the end of its symbolic links, which
  // are followed as one render's output follows them (io/output_file.h: in a
  // sticky directory everybody may write to, only a link of this user's or
  // the directory owner's). An older file there that this user may not write
  // is refused (EACCES), as one render refuses it. The error names `target`.
  [[nodiscard]] static std::variant<ReplacementFile, IoError> Create(const std::string& target);

  // Where to write the new content.
  const std::string& path() const { return path_; }

  // Gives the file the mode of the one it replaces (0666 less the umask when
  // there was none, as a created file would have) and renames it over it.
  // The error names the target; the temporary file is then removed.
  [[nodiscard]] std::optional<IoError> Commit();

 private:
  ReplacementFile(std::string target, std::string path)
      : target_(std::move(target)), path_(std::move(path)) {}

  std::string target_;  // the end of the target's links
  std::string path_;    // the temporary file, or empty once it is gone
};

}  // namespace tonerender
