#include "score/score_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <stdexcept>
#include <vector>

#include "io/file_open.h"
#include "io/out_of_memory.h"
#include "io/unique_fd.h"
#include "score/line_bytes.h"
#include "score/utf8_decoder.h"

namespace tonerender {
namespace {

constexpr std::size_t ReadChunkSize = 1 << 16;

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

// Reads `fd` a chunk at a time up to the first line's end, handing each
// chunk to take(bytes, wants_more), which takes the chunk's part of the
// line, returns how many bytes that is (all of them unless the line ends
// among them) and sets whether it wants more. When the line ends, returns
// end(rest): the bytes after the one that ended it that came with the same
// read, or nullptr when the file ended first; when take wants no more,
// returns nothing.
template <typename TakeFn, typename EndFn>
std::optional<IoError> ReadLineChunks(int fd, const std::string& path, std::vector<std::uint8_t>& chunk,
                                      TakeFn&& take, EndFn&& end) {
  while (true) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return IoError{path, errno};
    }
    const auto size = static_cast<std::size_t>(got);
    bool wants_more = true;
    const std::size_t line_bytes = take(std::span<const std::uint8_t>(chunk.data(), size), wants_more);
    if (got == 0) return end(nullptr);
    if (line_bytes != size) {
      const std::span<const std::uint8_t> rest =
          std::span(chunk).subspan(line_bytes + 1, size - line_bytes - 1);
      return end(&rest);
    }
    if (!wants_more) return std::nullopt;
  }
}

std::optional<IoError> ReadAndDecode(int fd, const std::string& path, Text& line, bool* more_after_line) {
  ReserveForFile(fd, line);
  Utf8Decoder decoder(line);
  std::vector<std::uint8_t> chunk(ReadChunkSize);
  return ReadLineChunks(
      fd, path, chunk,
      [&](std::span<const std::uint8_t> bytes, bool& wants_more) {
        const std::size_t line_bytes = LineBytes(bytes.data(), bytes.size());
        decoder.Feed(bytes.first(line_bytes));
        // A line stopped early by a malformed byte is complete, but what
        // follows its end is still to be found when asked for, in a file that
        // can be read on without waiting; a stream is not read further.
        wants_more = !decoder.finished() || (more_after_line != nullptr && ReadsWithoutWaiting(fd));
        return line_bytes;
      },
      [&](const std::span<const std::uint8_t>* rest) -> std::optional<IoError> {
        decoder.Finish();
        if (rest == nullptr || more_after_line == nullptr) return std::nullopt;
        return LookPastLine(fd, path, *rest, chunk, *more_after_line);
      });
}

std::optional<IoError> ReadBytes(int fd, const std::string& path, LineBytesTaker& taker) {
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0) {
    taker.Expect(static_cast<std::uint64_t>(info.st_size));
  }
  std::vector<std::uint8_t> chunk(ReadChunkSize);
  return ReadLineChunks(
      fd, path, chunk,
      [&](std::span<const std::uint8_t> bytes, bool& wants_more) {
        return taker.TakeToLineEnd({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, wants_more);
      },
      [](const std::span<const std::uint8_t>*) { return std::optional<IoError>(); });
}

// Opens `path`, runs read(fd) on it and closes it again: the read's error,
// ENOMEM when it runs out of memory, or else the close's.
template <typename ReadFn>
std::optional<IoError> WithFileOpen(const std::string& path, ReadFn&& read) {
  UniqueFd fd(OpenForReading(path));
  if (!fd.valid()) return IoError{path, errno};
  std::optional<IoError> error = UnlessOutOfMemory([&] { return read(fd.get()); },
                                                   [&] {
                                                     return std::optional<IoError>(IoError{path, ENOMEM});
                                                   });
  if (fd.Close() != 0 && !error) error = IoError{path, errno};
  return error;
}

}  // namespace

std::size_t LineBytesTaker::TakeToLineEnd(std::string_view bytes, bool& wants_more) {
  const std::size_t line_bytes = LineBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  wants_more = Take(bytes.substr(0, line_bytes));
  return line_bytes;
}

ScoreRead ReadScoreLine(const std::string& path) {
  ScoreRead result;
  result.error = WithFileOpen(path, [&](int fd) { return ReadAndDecode(fd, path, result.line, nullptr); });
  if (result.error) result.line = Text();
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

std::optional<IoError> ReadScoreLineBytes(const std::string& path, LineBytesTaker& taker) {
  return WithFileOpen(path, [&](int fd) { return ReadBytes(fd, path, taker); });
}

std::optional<IoError> ReadScoreLineBytesFrom(int fd, const std::string& name, LineBytesTaker& taker) {
  return UnlessOutOfMemory([&] { return ReadBytes(fd, name, taker); },
                           [&] {
                             return std::optional<IoError>(IoError{name, ENOMEM});
                           });
}

}  // namespace tonerender
