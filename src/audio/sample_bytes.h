#pragma once
// The bytes of 16-bit samples as a WAV file holds them: little-endian,
// whatever the host's byte order. On a little-endian host they are the
// samples as they lie in memory, so that runs can go out uncopied; a
// big-endian host (s390x) swaps each one as it copies.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace tonerender {

inline constexpr bool SamplesLieInFileOrder = std::endian::native == std::endian::little;

// `samples` into `out`, two bytes each, low byte first.
inline void CopyInFileOrder(std::span<const std::int16_t> samples, std::uint8_t* out) {
  if constexpr (SamplesLieInFileOrder) {
    std::memcpy(out, samples.data(), samples.size_bytes());
  } else {
    for (const std::int16_t sample : samples) {
      const auto bits = static_cast<std::uint16_t>(sample);
      *out++ = static_cast<std::uint8_t>(bits & 0xFF);
      *out++ = static_cast<std::uint8_t>(bits >> 8);
    }
  }
}

// Samples in the file's order, `bytes` of them, turned in place into the
// host's int16_t values: nothing to do on a little-endian host.
inline void FileOrderToValues(std::uint8_t* bytes, std::size_t size) {
  if constexpr (!SamplesLieInFileOrder) {
    for (std::size_t i = 0; i + 1 < size; i += 2) {
      const auto value = static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8);
      std::memcpy(bytes + i, &value, sizeof value);
    }
  }
}

}  // namespace tonerender
