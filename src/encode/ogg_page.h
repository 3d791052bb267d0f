#pragma once
// One Ogg page that carries one whole packet (of fewer than 255 bytes) of a
// logical stream, checksum included: the bytes an Ogg encoder would write for
// it. The Ogg encoders are the libraries'; this page is only for what a
// library cannot write itself (see OpusEncoder's end of an empty stream).

#include <cstdint>
#include <span>
#include <vector>

namespace tonerender {

// Ogg's page flags (the header type byte).
inline constexpr std::uint8_t OggEndOfStream = 0x04;

// The page's checksum: CRC-32 of polynomial 0x04C11DB7, most significant bit
// first, from 0 and not inverted, over the page with its checksum field zero.
std::uint32_t OggChecksum(std::span<const std::uint8_t> bytes);

// The page of `packet` (at most 254 bytes, so that one lacing value ends it),
// with `flags`, the stream's `granule_position`, `serial_number` and the
// page's `sequence` number within the stream.
std::vector<std::uint8_t> OggPageOfPacket(std::uint8_t flags, std::int64_t granule_position,
                                          std::uint32_t serial_number, std::uint32_t sequence,
                                          std::span<const std::uint8_t> packet);

}  // namespace tonerender
