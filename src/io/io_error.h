#pragma once
// A failed operation on a named file, carried up to the driver, which alone
// prints it and picks the exit status.

#include <string>

namespace tonerender {

struct IoError {
  std::string path;  // as handed to the operating system
  int error_number;  // errno of the failed call

  // "PATH: REASON", the reason in the operating system's words.
  std::string Message() const;
};

}  // namespace tonerender
