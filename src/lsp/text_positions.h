#pragma once
// Positions in a document held as UTF-8 bytes: lines, and columns counted in
// the encoding the client and the server agreed on.
//
// Lines end at LF, CR LF or a lone CR. A column counts, from the line's
// start, UTF-8 bytes, UTF-16 code units or Unicode characters. Text that
// arrives in a message is well-formed UTF-8, for JSON is; should ill-formed
// bytes be in a line all the same, every byte that is no part of a
// well-formed sequence counts as one unit in each encoding, as if it were a
// U+FFFD of its own (which is what an editor shows for it), and one byte in
// UTF-8. A column inside a character (within its bytes, or between the two
// units of a surrogate pair) stands for the character's start; a column past
// the line's end for the line's end.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tonerender::lsp {

enum class Encoding { Utf8, Utf16, Utf32 };

// The length of the well-formed UTF-8 sequence at `bytes[at]`, or 0 when the
// byte there opens none.
std::size_t WellFormedLength(std::string_view bytes, std::size_t at);

// Units of the character whose bytes begin at `at` (of length `length`, 0 for
// an ill-formed byte) in `encoding`.
std::uint32_t UnitsOf(std::string_view bytes, std::size_t at, std::size_t length, Encoding encoding);

// Converts byte offsets of one line, each not before the one before it, into
// columns, in time linear in the line's length all told.
class ColumnCursor {
 public:
  ColumnCursor(std::string_view line, Encoding encoding) : line_(line), encoding_(encoding) {}

  // The column of byte `offset` (at most the line's length; a byte inside a
  // character counts as the character's start).
  std::uint32_t ColumnOf(std::size_t offset);

 private:
  std::string_view line_;
  Encoding encoding_;
  std::size_t byte_ = 0;
  std::uint32_t column_ = 0;
};

// The byte offset in `line` of `column`.
std::size_t ByteOfColumn(std::string_view line, std::uint64_t column, Encoding encoding);

struct Position {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
};

// Where each line of a text begins.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text);

  std::size_t LineCount() const { return starts_.size(); }
  // Line `line`'s bytes, without its line end.
  std::string_view Line(std::string_view text, std::size_t line) const;
  std::size_t LineStart(std::size_t line) const { return starts_[line]; }

  // The byte offset of `position`: a line past the last is the text's end.
  std::size_t OffsetOf(std::string_view text, std::uint64_t line, std::uint64_t character,
                       Encoding encoding) const;

 private:
  std::vector<std::size_t> starts_;
};

}  // namespace tonerender::lsp
