#pragma once
// The commas of a block of a score line's bytes, found for a whole block at
// once: a bit for each byte, the first byte's lowest, set where the byte is
// a comma. With SSE2 (every x86-64) four 16-byte compares; elsewhere eight
// 8-byte words, each looked through as a number. Both give the same bits for
// any bytes.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tonerender {

// The bytes of a block.
inline constexpr std::size_t CommaBlockBytes = 64;

// The sizeof(Word) bytes at `bytes` as a number, the first lowest, on any
// host.
template <typename Word>
Word LoadLittle(const std::uint8_t* bytes) {
  Word word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, bytes, sizeof word);
  } else {
    for (std::size_t i = 0; i < sizeof word; ++i) word |= static_cast<Word>(Word{bytes[i]} << (8 * i));
  }
  return word;
}

// The commas of the block at `bytes`, eight bytes at a time as numbers.
inline std::uint64_t CommaBitsPortable(const std::uint8_t* bytes) {
  constexpr std::uint64_t Ones = 0x0101010101010101u;
  constexpr std::uint64_t Highs = Ones * 0x80;
  std::uint64_t commas = 0;
  for (std::size_t word_at = 0; word_at < CommaBlockBytes; word_at += 8) {
    const std::uint64_t word = LoadLittle<std::uint64_t>(bytes + word_at) ^ (Ones * ',');
    // A byte is 0 exactly where a comma was. Of the low seven bits of each
    // byte plus 7F, none carries out of its byte; the top bit is set exactly
    // where some bit of the byte was.
    const std::uint64_t nonzero = (((word & ~Highs) + Ones * 0x7F) | word) & Highs;
    const std::uint64_t zero = ~nonzero & Highs;
    // The top bits, one a byte, gathered into the top byte of the product in
    // order: byte i's bit lands at 56 + i, and no two partial products meet.
    commas |= (((zero >> 7) * 0x0102040810204080u) >> 56) << word_at;
  }
  return commas;
}

#if defined(__SSE2__)
// The commas of the block at `bytes`, sixteen bytes to a compare.
inline std::uint64_t CommaBitsSse2(const std::uint8_t* bytes) {
  const __m128i comma = _mm_set1_epi8(',');
  std::uint64_t commas = 0;
  for (std::size_t at = 0; at < CommaBlockBytes; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, comma)));
    commas |= std::uint64_t{bits} << at;
  }
  return commas;
}
#endif

// The commas of the CommaBlockBytes bytes at `bytes`.
inline std::uint64_t CommaBits(const std::uint8_t* bytes) {
#if defined(__SSE2__)
  return CommaBitsSse2(bytes);
#else
  return CommaBitsPortable(bytes);
#endif
}

}  // namespace tonerender
