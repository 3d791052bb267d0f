#pragma once
// The program's other calls that take a path (UTF-8 on every system): a file
// opened for reading, a file written whole from nothing, and whether a path
// names a directory. The render's output has rules of its own
// (io/output_file.h).

#include <string>

namespace tonerender {

// Opens the file at `path` for reading. The descriptor, or -1 with errno set.
[[nodiscard]] int OpenForReading(const std::string& path);

// Opens the file at `path` for writing, created (mode 0666 less the umask
// where the system has modes) or emptied, as a shell's ">" opens it. The
// descriptor, or -1 with errno set.
[[nodiscard]] int OpenEmptiedForWriting(const std::string& path);

// True when a directory stands at `path`, links followed.
bool IsDirectory(const std::string& path);

}  // namespace tonerender
