#include "score/score_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "io/unique_fd.h"
#include "score/utf8_decoder.h"

namespace tonerender {
namespace {

constexpr std::size_t ReadChunkSize = 1 << 16;

bool EndsLine(std::uint8_t byte) { return byte == '\r' || byte == '\n' || byte == '\0'; }

// A line never decodes to more code units than it has bytes, so the file's size
// bounds the line. Reserving it up front keeps the text from being copied as it
// grows; the pages are only touched as the line fills them.
void ReserveForFile(int fd, Text& line) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return;
  try {
    line.reserve(static_cast<std::size_t>(info.st_size));
  } catch (const std::bad_alloc&) {
    // Too large to reserve at once; the line grows as it is read instead.
  } catch (const std::length_error&) {
  }
}

std::optional<IoError> ReadAndDecode(int fd, const std::string& path, Text& line) {
  ReserveForFile(fd, line);
  Utf8Decoder decoder(line);
  std::vector<std::uint8_t> chunk(ReadChunkSize);
  while (true) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return IoError{path, errno};
    }
    const auto end = chunk.begin() + got;
    const auto end_of_line = std::find_if(chunk.begin(), end, EndsLine);
    decoder.Feed({chunk.data(), static_cast<std::size_t>(end_of_line - chunk.begin())});
    if (got == 0 || end_of_line != end) decoder.Finish();
    if (decoder.finished()) return std::nullopt;
  }
}

}  // namespace

std::string_view FirstLine(std::string_view bytes) {
  const std::size_t end = bytes.find_first_of(std::string_view("\r\n\0", 3));
  return bytes.substr(0, end);
}

ScoreRead ReadScoreLine(const std::string& path) {
  ScoreRead result;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    result.error = IoError{path, errno};
    return result;
  }
  try {
    result.error = ReadAndDecode(fd.get(), path, result.line);
  } catch (const std::bad_alloc&) {
    result.error = IoError{path, ENOMEM};
  } catch (const std::length_error&) {
    result.error = IoError{path, ENOMEM};
  }
  if (result.error) result.line = Text();
  if (fd.Close() != 0 && !result.error) result.error = IoError{path, errno};
  return result;
}

}  // namespace tonerender
