#include "library/wav_file.h"

#include <algorithm>
#include <limits>

#include "audio/wav_writer.h"

namespace tonerender {

static_assert(WavFileHeaderSize == HeaderSize);

std::array<std::uint8_t, WavFileHeaderSize> WavFileHeader(std::uint64_t file_length) {
  std::array<std::uint8_t, WavFileHeaderSize> header = WavHeaderTemplate;
  const auto length = static_cast<std::int64_t>(
      std::min<std::uint64_t>(file_length, std::numeric_limits<std::int64_t>::max()));
  const auto put = [&](std::int64_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
      header[static_cast<std::size_t>(offset + i)] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put(RiffSizeOffset, SizeField(length - 8));
  put(DataSizeOffset, SizeField(length - HeaderSize));
  return header;
}

}  // namespace tonerender
