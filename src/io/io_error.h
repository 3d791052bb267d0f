#pragma once
// A failed operation on a named file, carried up to the driver, which alone
// prints it and picks the exit status.

#include <cstdio>
#include <string>
#include <string_view>

namespace tonerender {

// `text` escaped as IoError::Message escapes a path: one line that cannot
// steer a terminal.
std::string EscapedForTerminal(std::string_view text);

struct IoError {
  std::string path;  // as handed to the operating system; empty when no file is concerned
  int error_number;  // errno of the failed call

  // "PATH: REASON", or "REASON" alone without a path; the reason in the
  // operating system's words. The path is shown so that the message is
  // always one line and can never steer a terminal: a backslash becomes
  // "\\", tab, line feed and carriage return become "\t", "\n" and "\r",
  // and every other control character becomes "\xHH" per byte (upper-case
  // hexadecimal): the bytes 00-1F and 7F, and the two bytes C2 80 to C2 9F
  // that encode U+0080 to U+009F in UTF-8. Every other byte stays as it is,
  // so that a UTF-8 name reads as itself.
  std::string Message() const;

  // Writes `prefix`, Message() and a line end to `out` in one piece where it
  // fits, allocating nothing: it must work when memory has run out.
  void Print(std::FILE* out, std::string_view prefix) const;
};

}  // namespace tonerender
