#pragma once
// Lenient UTF-8 to UTF-16 decoding of a score line.
//
// The line is decoded as if one zero byte (the end mark) followed it:
//  - 00..7F is one character; the end mark, or a decoded zero, ends the line.
//  - C0..DF, E0..EF, F0..F7 open a sequence of 1, 2 or 3 continuation bytes;
//    if fewer bytes than that follow the opener (the end mark counted),
//    decoding stops.
//  - A byte outside 80..BF where a continuation is expected closes the sequence
//    early with the value gathered so far and is consumed with it.
//  - Overlong forms and surrogate values are kept as they come; a value above
//    U+10FFFF stops decoding; values past U+FFFF become a surrogate pair.
//  - 80..BF or F8..FF where a sequence should open stops decoding.
// Once decoding stops, the rest of the line is dropped.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "score/text.h"

namespace tonerender {

// Decodes a line that arrives in pieces; appends the code units to `out`.
class Utf8Decoder {
 public:
  explicit Utf8Decoder(Text& out) : out_(out) {}

  // Decodes what `bytes` settles: every byte below 80 at once, and a
  // sequence once its opener has 3 bytes behind it. The bytes from an opener
  // nearer the piece's end (at most 3) are kept until the next piece, or
  // Finish, decides them.
  void Feed(std::span<const std::uint8_t> bytes);

  // Ends the line: the bytes still kept are decoded as its last ones.
  void Finish();

  // True once the line is complete: ended, or stopped by a malformed byte.
  // Later bytes are ignored.
  bool finished() const { return finished_; }

  // True while bytes of a piece are kept undecided: the next piece's first
  // bytes may then belong to them.
  bool holds_bytes() const { return kept_size_ > 0; }

 private:
  // The longest sequence: an opener and 3 continuation bytes.
  static constexpr std::size_t LongestSequence = 4;

  // Decodes what `bytes` settles, with `last` as the line's end, and returns
  // how many bytes that consumed; without `last`, at most LongestSequence - 1
  // bytes are left, from an opener on.
  std::size_t Decode(std::span<const std::uint8_t> bytes, bool last);
  void Emit(std::uint32_t value);

  Text& out_;
  bool finished_ = false;
  std::array<std::uint8_t, LongestSequence - 1> kept_{};
  std::size_t kept_size_ = 0;
};

// Decodes a whole line (without its line end) at once.
Text DecodeUtf8Line(std::string_view bytes);

}  // namespace tonerender
