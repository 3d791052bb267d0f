#pragma once
// A rendered WAV file read back byte by byte, as a reader of the format sees
// it: little-endian fields at their offsets, then 16-bit samples after the
// 44-byte header. Works on any container of byte-sized elements (std::string,
// std::vector<char>, std::vector<std::uint8_t>, std::array).

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tonerender::wav_bytes {

// The canonical PCM header: RIFF chunk header, format chunk, data chunk header.
inline constexpr std::size_t HeaderBytes = 44;
inline constexpr std::size_t RiffSizeOffset = 4;
inline constexpr std::size_t DataSizeOffset = 40;

template <typename Bytes>
std::uint8_t ByteAt(const Bytes& bytes, std::size_t offset) {
  if (offset >= bytes.size())
    throw std::out_of_range("byte " + std::to_string(offset) + " of " + std::to_string(bytes.size()));
  return static_cast<std::uint8_t>(bytes[offset]);
}

template <typename Bytes>
std::uint16_t U16At(const Bytes& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(ByteAt(bytes, offset) | ByteAt(bytes, offset + 1) << 8);
}

template <typename Bytes>
std::uint32_t U32At(const Bytes& bytes, std::size_t offset) {
  return std::uint32_t{U16At(bytes, offset)} | std::uint32_t{U16At(bytes, offset + 2)} << 16;
}

// Sample `index` of the data chunk, counted from 0.
template <typename Bytes>
std::int16_t SampleAt(const Bytes& bytes, std::size_t index) {
  return static_cast<std::int16_t>(U16At(bytes, HeaderBytes + 2 * index));
}

// Every whole sample after the header.
template <typename Bytes>
std::vector<std::int16_t> SamplesOf(const Bytes& bytes) {
  std::vector<std::int16_t> samples;
  for (std::size_t i = 0; HeaderBytes + 2 * i + 1 < bytes.size(); ++i) samples.push_back(SampleAt(bytes, i));
  return samples;
}

// Samples as the data chunk holds them.
inline std::vector<std::uint8_t> BytesOfSamples(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(2 * samples.size());
  for (const std::int16_t sample : samples) {
    const auto bits = static_cast<std::uint16_t>(sample);
    bytes.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
  }
  return bytes;
}

}  // namespace tonerender::wav_bytes
