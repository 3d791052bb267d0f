#pragma once
// The header of a WAV file as the library hands it out: the header the
// program writes, with both size fields filled in as the program fills them
// for a file of that length when no older file stood at its path.

#include <array>
#include <cstdint>

namespace tonerender {

inline constexpr std::uint64_t WavFileHeaderSize = 44;

// The 44 header bytes of a WAV file `file_length` bytes long, saturated size
// fields included.
std::array<std::uint8_t, WavFileHeaderSize> WavFileHeader(std::uint64_t file_length);

}  // namespace tonerender
