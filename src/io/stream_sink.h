#pragma once
// The output as a stream that cannot seek: standard output, a pipe, a FIFO,
// a terminal or another device without a position. Its bytes go out from the
// first to the last, so whatever fills in fields at its start must know them
// before the first byte (WavWriter::WriteHeader(planned_samples)). Nothing is
// created, locked, cut or removed there.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "io/byte_sink.h"
#include "io/gathered_pieces.h"
#include "io/io_error.h"
#include "io/unique_fd.h"

namespace tonerender {

class StreamSink final : public ByteSink {
 public:
  // Writes to `fd`, open for writing, named `name` in errors; the sink owns
  // and closes it.
  StreamSink(UniqueFd fd, std::string name) : fd_(std::move(fd)), name_(std::move(name)) {}

  [[nodiscard]] int WriteAll(const std::uint8_t* bytes, std::size_t count) override;
  [[nodiscard]] int WriteGathered(iovec* pieces, std::size_t count) override;

  bool Seekable() const override { return false; }
  [[nodiscard]] int CutAt(std::uint64_t /*length*/) override { return ESPIPE; }
  [[nodiscard]] int WriteAt(std::uint64_t /*offset*/, const std::uint8_t* /*bytes*/,
                            std::size_t /*count*/) override {
    return ESPIPE;
  }

  // Closes the stream: a failure the system reports only then counts too.
  [[nodiscard]] int Close() override;

  // What went out is out: the stream is closed, nothing more.
  void Abandon() override { fd_.Reset(); }

  std::string TakeName() override { return std::move(name_); }

 private:
  UniqueFd fd_;
  std::string name_;
};

struct StreamOpen {
  UniqueFd fd;                   // the stream, when `path` names one
  std::optional<IoError> error;  // opening it failed
};

// Opens `path` write-only when it names a FIFO, a socket or a character
// device that cannot seek, as a shell's ">" does, so that a FIFO waits for
// its reader (EINTR retried); leaves `fd` invalid when it names anything else
// (a regular file, a seekable device such as /dev/null, a directory, nothing
// at all), which OutputFile opens. A FIFO that turns out to have been replaced
// by a regular file once opened is closed again and left to OutputFile too.
// The path is followed as OutputFile follows it (io/path_walk.h): a link on
// the way that the owner rule refuses leads to no stream, and OutputFile
// then refuses it.
[[nodiscard]] StreamOpen OpenIfStream(const std::string& path);

// True when the output at `path` is a terminal. A character device is opened
// (write-only, without waiting and without becoming the controlling
// terminal) to tell, the path followed as OpenIfStream follows it; nothing
// else is.
bool IsTerminal(const std::string& path);

// True when descriptor `fd` (standard output, say) is a terminal: on
// Windows a console, which the C run-time's isatty cannot tell from the NUL
// device.
bool IsTerminalDescriptor(int fd);

}  // namespace tonerender
