#pragma once
// The library's writes of a render in any of the formats (AudioFormat,
// tonerender/vocabulary.h): into memory, through a callback, and to a file at
// a path. The C++ and C interfaces share them and turn their failures into
// their own errors. Each one first asks whether the format can be written
// here (FormatAvailability) and, when it cannot, renders nothing.
//
// Running out of memory throws std::bad_alloc. Any other failure comes back
// as an IoError: its path is the output's name (the file's path; a short
// description for memory and a callback), or the refusal's text.
//
// The file call is the program's own output file (io/output_file.h, with
// its lock and, on POSIX, the owner rule for links), so a file at a path
// keeps every rule the program's -o keeps.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "io/io_error.h"
#include "render/tone_plan.h"
#include "tonerender/vocabulary.h"

namespace tonerender {

// Whether a format can be written in this process. `error_number` is 0 when
// it can; else EINVAL for a value that is no format, ENOTSUP for a format
// this build does not write, ELIBACC for one whose encoding library cannot
// be loaded. `text` is then one line that says so, naming the library
// ("libFLAC.so.12 is not installed (apt-get install libflac12)"), empty
// when it can: NUL-terminated, and lasting as long as the process.
struct FormatAvailability {
  int error_number = 0;
  std::string_view text;
};
FormatAvailability AvailabilityOf(AudioFormat format);

// The text of a format this build does not write: a literal.
constexpr std::string_view NotBuiltText(AudioFormat format) {
  switch (format) {
    case AudioFormat::Flac:
      return "FLAC is not written by this build of tonerender";
    case AudioFormat::Vorbis:
      return "Ogg Vorbis is not written by this build of tonerender";
    case AudioFormat::Opus:
      return "Opus is not written by this build of tonerender";
    case AudioFormat::Mp3:
      return "MP3 is not written by this build of tonerender";
    case AudioFormat::Aiff:
      return "AIFF is not written by this build of tonerender";
    case AudioFormat::Wav:
      break;
  }
  return "no such format";
}

// Memory that grows: makes room for at least `capacity` bytes, keeping those
// held, and returns where they start; throws std::bad_alloc when it cannot.
using GrowMemory = std::function<std::uint8_t*(std::size_t capacity)>;

// The file of `format` in memory, as the program writes it at a path where
// no file stands, its `size` bytes at the start of what `grow` last gave.
// WAV is RenderWav's bytes; an encoder may go back and fill in its start.
[[nodiscard]] std::optional<IoError> WriteFormatInMemory(const TonePlan& plan, AudioFormat format,
                                                         const GrowMemory& grow, std::size_t& size);

// Takes the bytes in order as they are made: returns 0 to go on, any other
// value to stop the render, which then fails with that value as its errno.
using TakeBytes = std::function<int(std::span<const std::uint8_t> bytes)>;

// The file of `format` handed to `take` from first byte to last, as the
// program writes it to a stream that cannot seek: WAV with both size fields
// worked out from the plan (RenderWav's bytes again), FLAC without going
// back. AIFF, whose header the encoding library fills in only at the end, is
// put together in memory first and handed over whole.
[[nodiscard]] std::optional<IoError> WriteFormatThrough(const TonePlan& plan, AudioFormat format,
                                                        const TakeBytes& take);

// The file of `format` at `path`, by every rule of the program's output
// (render/file_sink.h, io/output_file.h): in place or created exclusively,
// the owner rule for links, the lock, a new file named only once whole, a
// stream for a path that names one; a failure leaves only what was there.
// ENOTSUP in a build without the POSIX output files.
[[nodiscard]] std::optional<IoError> WriteFormatFile(const TonePlan& plan, AudioFormat format,
                                                     const std::string& path);

}  // namespace tonerender
