#include "score/score_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <span>
#include <stdexcept>
#include <vector>

#include "io/file_open.h"
#include "io/out_of_memory.h"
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

bool IsLineEnd(std::uint8_t byte) { return byte == '\r' || byte == '\n'; }

// Whether reading on past the line can never wait: only a regular file's end
// is always there. A pipe, a terminal or a socket may hold back its next byte
// for ever (an endless stream, a writer that is still working, a user yet to
// type).
bool ReadsWithoutWaiting(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// Whether a byte other than CR or LF is among `rest`, the bytes after the
// one that ended the line, or, reading on in a regular file, in the rest of
// it. A stream is judged by `rest` alone, what has already come.
std::optional<IoError> LookPastLine(int fd, const std::string& path, std::span<const std::uint8_t> rest,
                                    std::vector<std::uint8_t>& chunk, bool& more) {
  more = !std::all_of(rest.begin(), rest.end(), IsLineEnd);
  const bool read_on = ReadsWithoutWaiting(fd);
  while (!more && read_on) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return IoError{path, errno};
    }
    if (got == 0) break;
    more = !std::all_of(chunk.begin(), chunk.begin() + got, IsLineEnd);
  }
  return std::nullopt;
}

std::optional<IoError> ReadAndDecode(int fd, const std::string& path, Text& line, bool* more_after_line) {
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
    const auto line_bytes = static_cast<std::size_t>(end_of_line - chunk.begin());
    const bool last = got == 0 || end_of_line != end;
    decoder.Feed({chunk.data(), line_bytes});
    if (last) decoder.Finish();
    if (last && more_after_line != nullptr && got != 0) {
      return LookPastLine(
          fd, path, std::span(chunk).subspan(line_bytes + 1, static_cast<std::size_t>(got) - line_bytes - 1),
          chunk, *more_after_line);
    }
    // A line stopped early by a malformed byte is complete, but what follows
    // its end is still to be found when asked for, in a file that can be read
    // on without waiting; a stream is not read further.
    if (last || (decoder.finished() && (more_after_line == nullptr || !ReadsWithoutWaiting(fd)))) {
      return std::nullopt;
    }
  }
}

}  // namespace

ScoreRead ReadScoreLine(const std::string& path) {
  ScoreRead result;
  UniqueFd fd(OpenForReading(path));
  if (!fd.valid()) {
    result.error = IoError{path, errno};
    return result;
  }
  result.error = UnlessOutOfMemory([&] { return ReadAndDecode(fd.get(), path, result.line, nullptr); },
                                   [&] {
                                     return std::optional<IoError>(IoError{path, ENOMEM});
                                   });
  if (result.error) result.line = Text();
  if (fd.Close() != 0 && !result.error) result.error = IoError{path, errno};
  return result;
}

ScoreRead ReadScoreLineFrom(int fd, const std::string& name, bool look_past_line) {
  ScoreRead result;
  result.error = UnlessOutOfMemory(
      [&] {
        return ReadAndDecode(fd, name, result.line, look_past_line ? &result.more_after_line : nullptr);
      },
      [&] {
        return std::optional<IoError>(IoError{name, ENOMEM});
      });
  if (result.error) result.line = Text();
  return result;
}

}  // namespace tonerender
