#pragma once
// What each field of a document's score did, with where its bytes lie: the
// explanation --explain gives, walked once per call, nothing kept.
//
// The score is the document's first line up to its first CR, LF or NUL,
// decoded as the program decodes a score file (score/utf8_decoder.h). A field
// spans the bytes its units were decoded from; a character decoded from
// ill-formed bytes spans all of them, the byte that closed it early included.
// Bytes after the place where decoding stops belong to no field.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "explain/field_explainer.h"

namespace tonerender::lsp {

struct ByteSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct FieldFacts {
  const FieldExplanation& field;
  ByteSpan bytes;         // within the score line
  ByteSpan zeroed_bytes;  // the bytes of field.zeroed_by, when that is an earlier field
};

// The score line of a document's text.
std::string_view ScoreLineOf(std::string_view text);

// Calls each(facts) once per field of `score_line`, in order.
void AnalyseScore(std::string_view score_line, const std::function<void(const FieldFacts&)>& each);

// The shortest start of `score_line` whose fields are those of the whole
// line up to the one that holds byte `offset`: the line up to the first
// comma decoded after `offset`. The fields before a place do not depend on
// the bytes after it, so a field near the start is explained without the rest.
std::string_view ScoreLineUpTo(std::string_view score_line, std::size_t offset);

// Maps UTF-16 unit offsets of the decoded line to the offsets of the bytes
// they were decoded from, mirroring the decoder; the offsets asked for never
// decrease.
class DecodedOffsets {
 public:
  explicit DecodedOffsets(std::string_view line) : line_(line) {}

  // The byte where the character holding unit `unit` begins; past the last
  // decoded unit, the end of the last decoded character.
  std::size_t ByteOfUnit(std::size_t unit);

  // Decodes the next character: its units, appended to `out` when given, and
  // false once decoding has stopped. For tests of the mirror.
  bool Step(std::u16string* out);

  std::size_t byte() const { return byte_; }

 private:
  std::string_view line_;
  std::size_t byte_ = 0;
  std::size_t units_ = 0;
  bool stopped_ = false;
};

}  // namespace tonerender::lsp
