#pragma once
// Outputs that cannot seek: a pipe, a FIFO, a terminal or another device
// without a position. Such an output is written from its first byte to its
// last, opened write-only as a shell's ">" opens it, so that a FIFO waits for
// its reader; nothing is created, locked, cut or removed there.

#include <optional>
#include <string>

#include "io/io_error.h"
#include "io/unique_fd.h"

namespace tonerender {

struct StreamOpen {
  UniqueFd fd;                   // the stream, when `path` names one
  std::optional<IoError> error;  // opening it failed
};

// Opens `path` write-only when it names a FIFO, a socket or a character
// device that cannot seek, waiting for a FIFO's reader (EINTR retried);
// leaves `fd` invalid when it names anything else (a regular file, a
// seekable device such as /dev/null, a directory, nothing at all), which the
// file writer opens. A FIFO that turns out to have been replaced by a
// regular file once opened is closed again and left to the file writer too.
StreamOpen OpenIfStream(const std::string& path);

// True when the output at `path` is a terminal. A character device is opened
// (write-only, without waiting and without becoming the controlling
// terminal) to tell; nothing else is.
bool IsTerminal(const std::string& path);

}  // namespace tonerender
