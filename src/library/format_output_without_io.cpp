// The library's writes of a format in a build without the POSIX output files
// and byte sinks (Windows): WAV in memory, and handed whole to a callback;
// every other format is not written by this build, and no file is written at
// a path. Where those parts are built, format_output.cpp takes this file's
// place.

#include <cerrno>
#include <vector>

#include "library/format_output.h"
#include "library/in_memory_wav.h"

namespace tonerender {
namespace {

constexpr std::string_view NoFilesText = "this build of tonerender writes no file at a path";

}  // namespace

FormatAvailability AvailabilityOf(AudioFormat format) {
  if (format > LastAudioFormat) return {EINVAL, "no such format"};
  if (format == AudioFormat::Wav) return {};
  return {ENOTSUP, NotBuiltText(format)};
}

std::optional<IoError> WriteFormatInMemory(const TonePlan& plan, AudioFormat format, const GrowMemory& grow,
                                           std::size_t& size) {
  if (const FormatAvailability refused = AvailabilityOf(format); refused.error_number != 0) {
    return IoError{std::string(refused.text), refused.error_number};
  }
  size = WriteWavInto(plan, grow);
  return std::nullopt;
}

std::optional<IoError> WriteFormatThrough(const TonePlan& plan, AudioFormat format, const TakeBytes& take) {
  std::vector<std::uint8_t> whole;
  std::size_t size = 0;
  const GrowMemory grow = [&](std::size_t capacity) {
    whole.resize(capacity);
    return whole.data();
  };
  if (auto error = WriteFormatInMemory(plan, format, grow, size)) return error;
  if (const int error = take(std::span(whole.data(), size)))
    return IoError{"wav through the callback", error};
  return std::nullopt;
}

std::optional<IoError> WriteFormatFile(const TonePlan& /*plan*/, AudioFormat format,
                                       const std::string& /*path*/) {
  if (const FormatAvailability refused = AvailabilityOf(format); refused.error_number != 0) {
    return IoError{std::string(refused.text), refused.error_number};
  }
  return IoError{std::string(NoFilesText), ENOTSUP};
}

}  // namespace tonerender
