#pragma once
// Reading the score: the first line of a file, decoded into text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "io/io_error.h"
#include "score/text.h"

namespace tonerender {

struct ScoreRead {
  Text line;                     // the decoded first line, without its line end
  std::optional<IoError> error;  // set when the file could not be opened or read
  bool more_after_line = false;  // asked for only: some byte other than CR or LF follows the line's end
};

// Bytes of the first line: everything before the first CR, LF or NUL. The
// library's part, built on every system (first_line.cpp); the file reads below
// are the program's, built where it is (POSIX and Windows).
std::string_view FirstLine(std::string_view bytes);

// Opens `path` for reading, takes its first line of any length, closes the file
// again and decodes the line. A failure to open, a failure to read part-way
// (a directory, an I/O error) and a line too long for memory are errors; the
// file is closed in every case before this returns.
[[nodiscard]] ScoreRead ReadScoreLine(const std::string& path);

// The same from `fd`, already open (standard input, say), which stays open;
// errors name the file `name`. With `look_past_line`, more_after_line tells
// whether a byte other than CR or LF follows the line's end. A regular file
// is read on past the line until such a byte or its end; any other input (a
// pipe, a terminal, a socket) is never waited for: only the bytes that came
// with the line's last read count, and more_after_line stays false when they
// hold none, whatever may come later.
[[nodiscard]] ScoreRead ReadScoreLineFrom(int fd, const std::string& name, bool look_past_line);

// Where the bytes of a score's first line go as they are read, a chunk at a
// time (ReadScoreLineBytes): the line's bytes are never held whole.
class LineBytesTaker {
 public:
  // First, for a regular file only: the line has at most `bytes` bytes.
  virtual void Expect(std::uint64_t bytes) = 0;
  // The next bytes of the line, in order; false once no more are wanted (the
  // line is complete), and nothing more is read.
  virtual bool Take(std::string_view bytes) = 0;
  // The next bytes read, from where the line goes on: its end (CR, LF or
  // NUL) and more after it may be among them. Takes those of the line and
  // returns how many they are, all of them unless the end is among them;
  // sets `wants_more` as Take returns. This one finds the end, then calls
  // Take; a taker may find it in its own pass over the bytes.
  virtual std::size_t TakeToLineEnd(std::string_view bytes, bool& wants_more);

 protected:
  ~LineBytesTaker() = default;
};

// ReadScoreLine's read with the bytes handed to `taker` as they come, not
// decoded: the same errors, a line too long for the taker's memory included,
// and the file closed in every case before this returns.
[[nodiscard]] std::optional<IoError> ReadScoreLineBytes(const std::string& path, LineBytesTaker& taker);

// The same from `fd`, already open (standard input, say), which stays open;
// errors name the file `name`. Nothing past the line is read.
[[nodiscard]] std::optional<IoError> ReadScoreLineBytesFrom(int fd, const std::string& name,
                                                            LineBytesTaker& taker);

}  // namespace tonerender
