// The parts of OutputFile that are the same on every system: the attempts
// at opening, the writes through the descriptor, and the abandon of a file
// left open. Each system's own side is output_file.cpp (POSIX) or
// output_file_windows.cpp.

#include <cerrno>

#include "io/descriptor_writes.h"
#include "io/output_file.h"

namespace tonerender {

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

int OutputFile::WriteAll(const std::uint8_t* bytes, std::size_t count) {
  if (!fd_.valid()) return EBADF;
  return WriteAllTo(fd_.get(), bytes, count, wrote_any_);
}

int OutputFile::WriteGathered(iovec* pieces, std::size_t count) {
  if (!fd_.valid()) return EBADF;
  return WriteGatheredTo(fd_.get(), pieces, count, wrote_any_);
}

}  // namespace tonerender
