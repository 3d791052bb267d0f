#pragma once
// The 44-byte header of the WAV files this program writes: a RIFF chunk that
// holds one "fmt " chunk (PCM, one channel of 16-bit samples at SampleRate)
// and one "data" chunk, the samples, to the end of the file. Every number in
// it is little-endian.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "audio/sample_rate.h"

namespace tonerender {

// The sample format: one channel of 16-bit two's-complement samples, 2 bytes
// to a sample frame, SampleRate frames a second.
inline constexpr std::uint16_t ChannelCount = 1;
inline constexpr std::uint16_t BitsPerSample = 16;
inline constexpr std::uint16_t BytesPerFrame = ChannelCount * BitsPerSample / 8;
inline constexpr auto FramesPerSecond = static_cast<std::uint32_t>(SampleRate);
static_assert(static_cast<float>(FramesPerSecond) == SampleRate, "a whole number of samples a second");

inline constexpr std::size_t HeaderSize = 44;
inline constexpr std::size_t RiffSizeOffset = 4;
inline constexpr std::size_t DataSizeOffset = 40;

// A size field's value: the difference clamped to 0..FFFFFFFF, so that a file
// past 4 GiB claims "to the end of the file" rather than a wrapped size.
constexpr std::uint32_t SizeField(std::int64_t difference) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(difference, 0, 0xFFFFFFFF));
}

// The header's fields in file order, at the offsets in the comments. Only
// the two sizes vary; they are 0 until the file's length is known.
struct WavHeader {
  // RIFF chunk, offsets 0-11.
  std::array<char, 4> riff_id = {'R', 'I', 'F', 'F'};  // 0
  std::uint32_t riff_size = 0;                         // 4: bytes after this field, file length - 8
  std::array<char, 4> form = {'W', 'A', 'V', 'E'};     // 8
  // Format chunk, offsets 12-35.
  std::array<char, 4> format_id = {'f', 'm', 't', ' '};  // 12
  std::uint32_t format_size = 16;                        // 16: the fields at 20-35
  std::uint16_t format = 1;                              // 20: 1 = PCM, integer samples as they stand
  std::uint16_t channels = ChannelCount;                 // 22: 1, mono
  std::uint32_t frames_per_second = FramesPerSecond;     // 24: 44100, SampleRate
  std::uint32_t bytes_per_second = FramesPerSecond * BytesPerFrame;  // 28: 88200 = 44100 x 2
  std::uint16_t bytes_per_frame = BytesPerFrame;                     // 32: 2, one 16-bit sample
  std::uint16_t bits_per_sample = BitsPerSample;                     // 34: 16
  // Data chunk, offset 36, then the samples from offset 44.
  std::array<char, 4> data_id = {'d', 'a', 't', 'a'};  // 36
  std::uint32_t data_size = 0;                         // 40: sample bytes, file length - 44
};

// The header of a whole file of `file_length` bytes, both sizes from it.
constexpr WavHeader WavHeaderForLength(std::int64_t file_length) {
  WavHeader header;
  header.riff_size = SizeField(file_length - 8);
  header.data_size = SizeField(file_length - static_cast<std::int64_t>(HeaderSize));
  return header;
}

// The 44 bytes of `header` as they stand in the file.
constexpr std::array<std::uint8_t, HeaderSize> HeaderBytes(const WavHeader& header) {
  std::array<std::uint8_t, HeaderSize> bytes{};
  std::size_t at = 0;
  const auto id = [&](const std::array<char, 4>& chars) {
    for (const char c : chars) bytes[at++] = static_cast<std::uint8_t>(c);
  };
  const auto number = [&](std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at++] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  id(header.riff_id);
  number(header.riff_size, 4);
  id(header.form);
  id(header.format_id);
  number(header.format_size, 4);
  number(header.format, 2);
  number(header.channels, 2);
  number(header.frames_per_second, 4);
  number(header.bytes_per_second, 4);
  number(header.bytes_per_frame, 2);
  number(header.bits_per_sample, 2);
  id(header.data_id);
  number(header.data_size, 4);
  return bytes;
}

// The offsets above are where the fields land.
static_assert(HeaderBytes(WavHeaderForLength(0x01020304))[RiffSizeOffset] == 0xFC);
static_assert(HeaderBytes(WavHeaderForLength(0x01020304))[DataSizeOffset] == 0xD8);
static_assert(HeaderBytes(WavHeader{})[HeaderSize - 1] == 0 && HeaderBytes(WavHeader{})[36] == 'd');

}  // namespace tonerender
