#include "lsp/text_positions.h"

namespace tonerender::lsp {
namespace {

std::uint8_t ByteAt(std::string_view bytes, std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); }

}  // namespace

std::size_t WellFormedLength(std::string_view bytes, std::size_t at) {
  const std::uint8_t lead = ByteAt(bytes, at);
  if (lead < 0x80) return 1;
  // The second byte's range depends on the lead (no overlong form, no
  // surrogate, nothing past U+10FFFF); the others are 80..BF.
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() - at < length) return 0;
  const std::uint8_t second = ByteAt(bytes, at + 1);
  if (second < low || second > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    const std::uint8_t next = ByteAt(bytes, at + i);
    if (next < 0x80 || next > 0xBF) return 0;
  }
  return length;
}

std::uint32_t UnitsOf(std::string_view /*bytes*/, std::size_t /*at*/, std::size_t length, Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf8:
      return length == 0 ? 1 : static_cast<std::uint32_t>(length);
    case Encoding::Utf16:
      return length == 4 ? 2 : 1;
    case Encoding::Utf32:
      return 1;
  }
  return 1;
}

std::uint32_t ColumnCursor::ColumnOf(std::size_t offset) {
  while (byte_ < line_.size()) {
    const std::size_t length = WellFormedLength(line_, byte_);
    const std::size_t step = length == 0 ? 1 : length;
    if (byte_ + step > offset) break;
    column_ += UnitsOf(line_, byte_, length, encoding_);
    byte_ += step;
  }
  return column_;
}

std::size_t ByteOfColumn(std::string_view line, std::uint64_t column, Encoding encoding) {
  std::size_t byte = 0;
  std::uint64_t at = 0;
  while (byte < line.size()) {
    const std::size_t length = WellFormedLength(line, byte);
    const std::uint32_t units = UnitsOf(line, byte, length, encoding);
    if (at + units > column) break;
    at += units;
    byte += length == 0 ? 1 : length;
  }
  return byte;
}

LineIndex::LineIndex(std::string_view text) {
  starts_.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      starts_.push_back(i + 1);
    } else if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      starts_.push_back(i + 1);
    }
  }
}

std::string_view LineIndex::Line(std::string_view text, std::size_t line) const {
  const std::size_t start = starts_[line];
  std::size_t end = line + 1 < starts_.size() ? starts_[line + 1] : text.size();
  while (end > start && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
  return text.substr(start, end - start);
}

std::size_t LineIndex::OffsetOf(std::string_view text, std::uint64_t line, std::uint64_t character,
                                Encoding encoding) const {
  if (line >= starts_.size()) return text.size();
  const auto at = static_cast<std::size_t>(line);
  return starts_[at] + ByteOfColumn(Line(text, at), character, encoding);
}

}  // namespace tonerender::lsp
