/*
 * Builds one Ogg page in memory, its header fields in stream order and little endian. The checksum
 * covers header and packet alike, so it is computed last and patched over its four zero bytes.
 */
#include "encode/ogg_page.h"

#include <cassert>

namespace tonerender {

namespace {

// Lowest byte first: 0x0102 with size 4 appends 02 01 00 00.
void PutLittleEndian(std::vector<std::uint8_t>& bytes, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::uint32_t OggChecksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0;
  for (const std::uint8_t byte : bytes) {
    // Each byte enters at the register's top, since bits are consumed from the highest down.
    crc ^= static_cast<std::uint32_t>(byte) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000U) != 0 ? (crc << 1) ^ 0x04C11DB7U : crc << 1;
  }
  return crc;
}

std::vector<std::uint8_t> OggPageOfPacket(std::uint8_t flags, std::int64_t granule_position,
                                          std::uint32_t serial_number, std::uint32_t sequence,
                                          std::span<const std::uint8_t> packet) {
  assert(packet.size() < 255);
  // The fields before it take 4 + 1 + 1 + 8 + 4 + 4 = 22 bytes.
  constexpr std::size_t ChecksumAt = 22;
  std::vector<std::uint8_t> page{'O', 'g', 'g', 'S', 0, flags};  // 0: the format's one version
  PutLittleEndian(page, static_cast<std::uint64_t>(granule_position), 8);
  PutLittleEndian(page, serial_number, 4);
  PutLittleEndian(page, sequence, 4);
  PutLittleEndian(page, 0, 4);  // the checksum, once the page is whole
  page.push_back(1);            // one segment
  page.push_back(static_cast<std::uint8_t>(packet.size()));
  page.insert(page.end(), packet.begin(), packet.end());
  const std::uint32_t checksum = OggChecksum(page);
  for (int i = 0; i < 4; ++i) page[ChecksumAt + i] = static_cast<std::uint8_t>(checksum >> (8 * i));
  return page;
}

}  // namespace tonerender
