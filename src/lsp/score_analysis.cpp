/*
 * Ties the explanation of a score, which counts in UTF-16 units of the decoded line, back to byte
 * offsets in the text. DecodedOffsets walks the bytes by the decoder's rules, keeping units and
 * bytes in step; AnalyseScore uses it to give each explained field its span. The walk only goes
 * forward, so fields must come in score order.
 */
#include "lsp/score_analysis.h"

#include "score/score_reader.h"
#include "score/token_meanings.h"
#include "score/utf8_decoder.h"

namespace tonerender::lsp {

std::string_view ScoreLineOf(std::string_view text) { return FirstLine(text); }

bool DecodedOffsets::Step(std::u16string* out) {
  // As Utf8Decoder decodes a whole line: a zero end mark after the last byte.
  if (stopped_) return false;
  const std::size_t size = line_.size();
  const auto at = [&](std::size_t i) -> std::uint8_t {
    return i < size ? static_cast<std::uint8_t>(line_[i]) : 0;
  };
  const std::uint8_t lead = at(byte_);
  std::uint32_t value = lead;
  std::size_t next = byte_ + 1;
  bool line_ended = false;
  if (lead >= 0x80) {
    std::size_t expected = 0;
    if (lead >= 0xC0 && lead <= 0xDF) expected = 1;
    if (lead >= 0xE0 && lead <= 0xEF) expected = 2;
    if (lead >= 0xF0 && lead <= 0xF7) expected = 3;
    // The difference includes the lead byte, so a two-byte lead at the very end passes; at() then
    // supplies the zero end mark as its continuation.
    if (expected == 0 || size - byte_ < expected) {
      stopped_ = true;
      return false;
    }
    // Keeps the lead's payload bits: the mask is 0x1F, 0x0F or 0x07 for 1, 2 or 3 continuation
    // bytes.
    value = lead & (0x3Fu >> expected);
    for (std::size_t n = 0; n < expected; ++n, ++next) {
      const std::uint8_t continuation = at(next);
      if (continuation < 0x80 || continuation > 0xBF) {
        line_ended = next == size;
        ++next;
        break;
      }
      value = (value << 6) | (continuation & 0x3Fu);
    }
  }
  if (value == 0 || value > 0x10FFFF) {
    stopped_ = true;
    return false;
  }
  const std::size_t units = value > 0xFFFF ? 2 : 1;
  if (out != nullptr) {
    if (units == 1) {
      out->push_back(static_cast<char16_t>(value));
    } else {
      // A surrogate pair: U+1F600 less 0x10000 is 0xF600, giving 0xD83D and 0xDE00.
      out->push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
    }
  }
  units_ += units;
  // `next` can be one past the end after a character cut short by the line's end.
  byte_ = next < size ? next : size;
  if (line_ended || byte_ == size) stopped_ = true;
  return true;
}

std::size_t DecodedOffsets::ByteOfUnit(std::size_t unit) {
  while (units_ < unit && Step(nullptr)) {
  }
  return byte_;
}

std::string_view ScoreLineUpTo(std::string_view score_line, std::size_t offset) {
  // For "c4,d4,e4" and offset 4, the comma at byte 5 is the first at or after it, so "c4,d4" is
  // returned.
  DecodedOffsets offsets(score_line);
  std::u16string unit;
  for (;;) {
    const std::size_t begin = offsets.byte();
    unit.clear();
    if (!offsets.Step(&unit)) break;
    // A character that ends before it is cut off decodes the same: the
    // decoder reads no byte past a character's own.
    if (begin >= offset && unit == u",") return score_line.substr(0, begin);
  }
  return score_line;
}

void AnalyseScore(std::string_view score_line, const std::function<void(const FieldFacts&)>& each) {
  const Text line = DecodeUtf8Line(score_line);
  DecodedOffsets offsets(score_line);
  // The fields that may have zeroed the duration: the last piece of a tempo
  // and of a length, which is all a later field's zeroed_by can name.
  struct Zeroer {
    std::uint64_t index = NoField;
    ByteSpan bytes;
  };
  Zeroer tempo_piece;
  Zeroer length_piece;
  ExplainFields(line, [&](const FieldExplanation& field) {
    // The token is a view into `line`, so the pointer difference is its unit index.
    const auto first_unit = static_cast<std::size_t>(field.token.data() - line.data());
    ByteSpan bytes;
    bytes.begin = offsets.ByteOfUnit(first_unit);
    bytes.end = offsets.ByteOfUnit(first_unit + field.token.size());
    ByteSpan zeroed;
    if (field.zeroed_by != NoField && field.zeroed_by != field.index) {
      // Looked up before the two records below are updated, or a piece zeroed by an earlier piece
      // of its kind would find itself.
      zeroed = field.zeroed_by == tempo_piece.index ? tempo_piece.bytes : length_piece.bytes;
    }
    if (field.reason == ExplainReason::TempoPiece) tempo_piece = {field.index, bytes};
    if (field.reason == ExplainReason::LengthPiece) length_piece = {field.index, bytes};
    each(FieldFacts{field, bytes, zeroed});
  });
}

}  // namespace tonerender::lsp
