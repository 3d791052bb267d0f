#pragma once
// Where a score's first line ends among its bytes (CR, LF or NUL ends it),
// and how far its bytes from some point on are plain: characters below 80
// other than zero, each a unit of its own whatever comes before or after it,
// and none of them a line's end.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tonerender {

inline bool EndsLine(std::uint8_t byte) { return byte == '\r' || byte == '\n' || byte == '\0'; }

// How many of the `size` bytes at `bytes` come before the first that ends a
// line (EndsLine): all of them when none does. Eight bytes are looked
// through at a time, as one word, and only the word that holds the end byte
// by byte.
inline std::size_t LineBytes(const std::uint8_t* bytes, std::size_t size) {
  constexpr std::uint64_t Ones = 0x0101010101010101u;
  constexpr std::uint64_t Highs = 0x8080808080808080u;
  // A high bit set in every byte of `word` that is zero, and perhaps in
  // bytes above such a one, never in one below the first: the word has a
  // zero byte exactly when the result is not 0.
  const auto zero_bytes = [](std::uint64_t word) { return (word - Ones) & ~word & Highs; };
  std::size_t at = 0;
  for (; at + sizeof(std::uint64_t) <= size; at += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + at, sizeof word);
    if ((zero_bytes(word) | zero_bytes(word ^ (Ones * '\n')) | zero_bytes(word ^ (Ones * '\r'))) != 0) break;
  }
  while (at < size && !EndsLine(bytes[at])) ++at;
  return at;
}

// Whether `byte` is plain: below 80, not zero, and no line's end.
inline bool IsPlainInLine(std::uint8_t byte) { return byte < 0x80 && !EndsLine(byte); }

// How many of the `size` bytes at `bytes` are plain (IsPlainInLine) before
// the first that is not: all of them when every one is. With SSE2, 64 bytes
// are looked through at a time: a byte above 0D and below 80 (a signed
// compare) is plain, and only a block with another is looked at byte by
// byte; elsewhere, byte by byte.
inline std::size_t PlainLineBytes(const std::uint8_t* bytes, std::size_t size) {
  std::size_t at = 0;
#if defined(__SSE2__)
  constexpr std::size_t Block = 64;
  const __m128i above = _mm_set1_epi8(0x0D);
  const auto plain16 = [&](std::size_t from) {
    return _mm_cmpgt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from)), above);
  };
  for (; at + Block <= size; at += Block) {
    const __m128i all = _mm_and_si128(_mm_and_si128(plain16(at), plain16(at + 16)),
                                      _mm_and_si128(plain16(at + 32), plain16(at + 48)));
    if (_mm_movemask_epi8(all) != 0xFFFF) break;
  }
#endif
  while (at < size && IsPlainInLine(bytes[at])) ++at;
  return at;
}

}  // namespace tonerender
