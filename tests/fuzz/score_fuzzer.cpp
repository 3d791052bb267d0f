// The score path, from the bytes of a notes.txt to the duration of every
// token: the first line, its decoding (whole, in pieces and through the
// reader), the split into tokens and the control-token rules.

#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "score/score_reader.h"
#include "score/tables.h"
#include "score/text.h"
#include "score/token_meanings.h"
#include "score/utf8_decoder.h"
#include "score_model.h"
#include "support/score_steps.h"

namespace tonerender::fuzz {
namespace {

// splitmix64: piece sizes that depend on the input alone, so that a failing
// input replays the same way.
class Pieces {
 public:
  explicit Pieces(std::string_view bytes) {
    for (const char byte : bytes) state_ = (state_ ^ static_cast<std::uint8_t>(byte)) * 0x100000001b3u;
  }
  std::size_t Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    z ^= z >> 31;
    // Mostly a few bytes, so that sequences straddle the piece boundaries.
    return (z & 0x30) == 0 ? 1 + (z >> 8) % 200 : 1 + (z >> 8) % 6;
  }

 private:
  std::uint64_t state_ = 0xcbf29ce484222325u;
};

// Feeds `line` to the decoder piece by piece as the reader does, then ends it.
Text DecodeInPieces(std::string_view line) {
  Text out;
  Utf8Decoder decoder(out);
  Pieces pieces(line);
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t take = std::min(pieces.Next(), line.size() - at);
    decoder.Feed({reinterpret_cast<const std::uint8_t*>(line.data() + at), take});
    at += take;
  }
  decoder.Finish();
  Check(decoder.finished(), "Finish did not finish the line");
  return out;
}

// The reader's own view of the bytes, through a file that holds them behind
// `padding` bytes of 'x'. The reader takes its file in 64 KiB pieces: a
// padding just short of that puts the piece boundary among the first bytes of
// the input. Each 'x' decodes to one unit by itself.
Text ReadThroughFile(std::string_view bytes, std::size_t padding) {
  static const int fd = ::memfd_create("notes.txt", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  Check(fd >= 0, "memfd_create failed");
  std::string content(padding, 'x');
  content.append(bytes);
  Check(::ftruncate(fd, 0) == 0, "ftruncate of the score file failed");
  Check(::pwrite(fd, content.data(), content.size(), 0) == static_cast<ssize_t>(content.size()),
        "pwrite failed");
  ScoreRead read = ReadScoreLine(path);
  Check(!read.error, "the reader failed on a readable file");
  Check(read.line.size() >= padding && read.line.find_first_not_of(u'x') >= padding,
        "the padding was not read");
  return read.line.substr(padding);
}

bool IsTableDuration(float duration) {
  for (const float allowed : {4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.125f, 0.0625f}) {
    if (std::bit_cast<std::uint32_t>(duration) == std::bit_cast<std::uint32_t>(allowed)) return true;
  }
  return std::bit_cast<std::uint32_t>(duration) == 0;  // +0.0 only
}

void CheckFirstLine(std::string_view bytes, std::string_view line) {
  Check(line.data() == bytes.data() && line.size() <= bytes.size(), "FirstLine is no prefix");
  Check(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos, "line holds a line end");
  if (line.size() < bytes.size()) {
    const char end = bytes[line.size()];
    Check(end == '\r' || end == '\n' || end == '\0', "the line stopped before a byte that ends no line");
  }
}

void CheckFields(const Text& line) {
  // Split a second way: every comma ends a field, and the end of the line
  // ends the last one.
  std::vector<TextView> expected;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == u',') {
      expected.push_back(TextView(line).substr(start, i - start));
      start = i + 1;
    }
  }
  std::vector<TextView> fields;
  FieldCursor cursor(line);
  TextView field;
  while (cursor.Next(field)) fields.push_back(field);
  Check(fields == expected, "FieldCursor split the line differently");
  Check(FieldCount(line) == fields.size(), "FieldCount differs from the fields FieldCursor yields");
  for (const std::size_t index : {std::size_t{1}, std::size_t{2}, fields.size()}) {
    if (index <= fields.size())
      Check(FieldAt(line, index) == fields[index - 1], "FieldAt differs from the split");
  }
  Check(FieldAt(line, 0).empty() && FieldAt(line, fields.size() + 1).empty(), "FieldAt outside the fields");
}

void CheckControlTokens(const Text& line) {
  Durations durations;
  DurationModel model;
  FieldCursor cursor(line);
  TextView token;
  while (cursor.Next(token)) {
    ApplyControlToken(durations, token);
    model.Apply(token);
    Check(IsTableDuration(durations.current_duration), "a duration the tables cannot produce");
    Check(std::bit_cast<std::uint32_t>(durations.current_duration) ==
              std::bit_cast<std::uint32_t>(model.current()),
          "the duration after a token differs from the control-token rules");
    const float hz = MeaningOf(token).note_hz;
    Check(hz == LookupOrZero(NoteTable, token) && (hz > 0.0f) == IsNoteName(token), "a note lookup is wrong");
  }
}

}  // namespace
}  // namespace tonerender::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tonerender;
  using namespace tonerender::fuzz;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string_view line_bytes = FirstLine(bytes);
  CheckFirstLine(bytes, line_bytes);

  const Text line = DecodeUtf8Line(line_bytes);
  Check(line.size() <= line_bytes.size(), "more code units than bytes");
  Check(line.find(u'\0') == Text::npos, "a zero unit in the decoded line");
  Check(DecodeInPieces(line_bytes) == line, "decoding in pieces differs from decoding the whole line");
  const std::size_t reads_at = std::size_t{1} << 16;
  // One input in eight is read across a piece boundary: the padding is slow.
  const std::uint8_t pick = size == 0 ? 0 : data[size / 2];
  const std::size_t padding = pick % 8 == 0 ? reads_at - 1 - (pick / 8) % 4 : 0;
  Check(ReadThroughFile(bytes, padding) == line, "the reader's line differs from decoding the first line");

  CheckFields(line);
  CheckControlTokens(line);
  return 0;
}
