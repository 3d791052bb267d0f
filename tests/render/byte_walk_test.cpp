// The plan made over a score's bytes as they come in pieces (ByteLineWalk,
// TonePlanner) against the plan of the whole line decoded first and walked
// field by field (PlanTones): the same tones, in the same order, whatever the
// pieces.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "render/score_walk.h"
#include "render/tone_plan.h"
#include "score/comma_bits.h"
#include "score/score_reader.h"
#include "score/tables.h"
#include "score/utf8_decoder.h"

namespace tonerender {
namespace {

// The plan of `line` fed to the walk `piece` bytes at a time.
TonePlan PlanInPieces(std::string_view line, std::size_t piece) {
  TonePlanner planner;
  ByteLineWalk walk([&](const TokenMeaning& meaning, const Durations& durations) {
    planner.Add(meaning.note_hz, durations.current_duration);
  });
  for (std::size_t at = 0; at < line.size(); at += piece) {
    if (!walk.Feed(line.substr(at, piece))) break;
  }
  walk.Finish();
  return planner.Take();
}

// `count` fields: the notes of the table in turn, from `first` on.
std::string Notes(std::size_t first, std::size_t count) {
  std::string notes;
  for (std::size_t i = 0; i < count; ++i) {
    const TextView key = NoteTable[(first + i) % NoteTable.size()].key;
    if (i != 0) notes += ',';
    notes.append(key.begin(), key.end());
  }
  return notes;
}

struct WalkCase {
  const char* name;
  std::string line;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

constexpr std::size_t Piece = ByteLineWalk<void (*)(const TokenMeaning&, const Durations&)>::PieceBytes;

// Fields of 1 to 4 bytes beginning at each offset of a block of the comma
// search, after commas alone.
std::string FieldsAtEveryOffset() {
  const char* const fields[] = {"P", "A2", "Cs3", "Cs3x", "L4", "T3"};
  std::string line = "4";
  for (std::size_t offset = 0; offset < 2 * CommaBlockBytes; ++offset) {
    while (line.size() % CommaBlockBytes != offset % CommaBlockBytes) line += ',';
    line += fields[offset % std::size(fields)];
    line += ',';
  }
  return line + "A2";
}

std::vector<WalkCase> WalkCases() {
  // A field of `size` bytes ending where a piece of the walk ends, and one
  // byte after it: the field then lies in two pieces.
  const auto across_piece_end = [](const std::string& field) {
    return "4," + std::string(Piece - 2 - field.size() + 1, 'x') + "," + field + ",A2";
  };
  return {
      {"Empty", ""},
      {"OneNote", "A2"},
      {"EveryKindOfField", "T2,L4,A2,,t1,a2, L4,Cs6,L16,C5,P,T,4,L,16,T3,B0,L8,L1,As4,L3,Gs0"},
      // New tones come only in the second half, after many pieces of old ones.
      {"FieldsAtEveryOffset", FieldsAtEveryOffset()},
      {"OnlyCommas", std::string(3 * Piece + 5, ',')},
      {"TonesChangeInTheSecondHalf",
       "4," + Notes(0, 4000) + ",T3,L16," + Notes(0, 4000) + ",L2," + Notes(7, 40)},
      {"NoteAcrossPieceEnd", across_piece_end("Cs3")},
      {"TempoAcrossPieceEnd", across_piece_end("T2") + ",L4,A2"},
      {"LongFieldAcrossPieceEnd", across_piece_end("Cs3x") + ",Cs3"},
      // A character of 2, 3 and 4 bytes split by a piece's end, then plain
      // pieces again.
      {"TwoByteCharacterAcrossPieceEnd", std::string(Piece - 1, ',') + "\xC3\xA9," + Notes(0, 3000)},
      {"ThreeByteCharacterAcrossPieceEnd",
       "A2" + std::string(Piece - 4, ',') + "\xE2\x82\xAC,A2," + Notes(3, 3000)},
      {"FourByteCharacterAcrossPieceEnd",
       std::string(Piece - 2, ',') + "\xF0\x9F\x8E\xB5,T3,L8," + Notes(5, 3000)},
      // Characters whose low byte would make a key ("\u0141" ends in 41,
      // "A"; "\u0134" in 34, "4"): no key, and no step.
      {"UnitsFromEightyWhoseLowBytesMakeKeys",
       "T2,\xC5\x81"
       "2,A2,L\xC4\xB4,A2," +
           Notes(0, 2000)},
      // A byte-order mark before a note makes it no note.
      {"MarkBeforeANote",
       "\xEF\xBB\xBF"
       "A2,A2," +
           Notes(0, 2000)},
      // A malformed byte stops the line: what follows is never read.
      {"StrayContinuationStops", Notes(0, 2000) + ",A2\x80,B2," + Notes(0, 2000)},
      {"DecodedZeroStops", Notes(0, 2000) + ",\xC0\x80,B2," + Notes(0, 2000)},
      {"OpenerClosedByAComma", "A2,\xC3,B2,C2"},
      {"OpenerAtTheEnd", "A2,B2\xC3"},
  };
}

class ByteWalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(ByteWalkTest, PlansAsTheDecodedLineWhateverThePieces) {
  const std::string& line = GetParam().line;
  const TonePlan expected = PlanTones(DecodeUtf8Line(line));
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{8}, Piece - 1, Piece, Piece + 1,
                                  std::size_t{1} << 16, line.size() + 1}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    const TonePlan plan = PlanInPieces(line, piece);
    ASSERT_EQ(plan.tones.size(), expected.tones.size());
    for (std::size_t i = 0; i < plan.tones.size(); ++i) {
      EXPECT_EQ(plan.tones[i].frequency, expected.tones[i].frequency) << "tone " << i;
      EXPECT_EQ(plan.tones[i].duration, expected.tones[i].duration) << "tone " << i;
    }
    EXPECT_EQ(plan.sequence, expected.sequence);
  }
  EXPECT_EQ(PlanScore(line).sequence, expected.sequence);
}

// The plan of `bytes`, which hold the line's end, handed to the walk `piece`
// bytes at a time as the reader hands them on (FeedToLineEnd), and the bytes
// it took as the line's.
struct PlanToEnd {
  TonePlan plan;
  std::size_t line_bytes = 0;
};
PlanToEnd PlanToLineEndInPieces(std::string_view bytes, std::size_t piece) {
  PlanToEnd result;
  TonePlanner planner;
  ByteLineWalk walk([&](const TokenMeaning& meaning, const Durations& durations) {
    planner.Add(meaning.note_hz, durations.current_duration);
  });
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::string_view chunk = bytes.substr(at, piece);
    bool wants_more = true;
    const std::size_t taken = walk.FeedToLineEnd(chunk, wants_more);
    result.line_bytes += taken;
    if (taken != chunk.size() || !wants_more) break;
  }
  walk.Finish();
  result.plan = planner.Take();
  return result;
}

// A line's end (CR, LF, NUL) found in the pass over the bytes: at each offset
// of a block, after plain bytes, after a character of two bytes and after
// one split from its last byte by the end, with fields after it that must
// not count. The plan is that of the first line cut off first (FirstLine).
TEST(ByteWalkToLineEndTest, EndsTheLineWhereTheFirstLineEnds) {
  const std::string notes = Notes(0, 200);
  std::vector<std::string> lines;
  for (std::size_t size = 0; size <= 2 * CommaBlockBytes + 1; ++size) lines.push_back(notes.substr(0, size));
  lines.push_back(Notes(0, 3000));  // the end in a later piece
  lines.push_back("A2,\xC3\xA9");
  lines.push_back("A2,B2\xC3");
  for (const std::string& line : lines) {
    for (const std::string_view end :
         {std::string_view("\n"), std::string_view("\r\n"), std::string_view("\0", 1)}) {
      const std::string bytes = line + std::string(end) + "T3,L8,C2,\r";
      const TonePlan expected = PlanTones(DecodeUtf8Line(FirstLine(bytes)));
      for (const std::size_t piece :
           {std::size_t{1}, std::size_t{7}, CommaBlockBytes, Piece - 1, Piece, Piece + 1, bytes.size() + 1}) {
        SCOPED_TRACE(std::to_string(line.size()) + " bytes, pieces of " + std::to_string(piece));
        const PlanToEnd found = PlanToLineEndInPieces(bytes, piece);
        EXPECT_EQ(found.line_bytes, line.size());
        ASSERT_EQ(found.plan.tones.size(), expected.tones.size());
        EXPECT_EQ(found.plan.sequence, expected.sequence);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, ByteWalkTest, ::testing::ValuesIn(WalkCases()),
                         [](const ::testing::TestParamInfo<WalkCase>& info) { return info.param.name; });

// Every note at every reachable duration, the most distinct tones a score can
// have, each numbered once in order of first use, and the sample count of
// the plan from them.
TEST(TonePlannerTest, TheMostDistinctTonesAreEachNumberedOnce) {
  std::string line;
  for (const char* prefix : {"T1", "T2", "T3", "L2", "L4", "L8", "L16", "4"})
    line += std::string(prefix) + "," + Notes(0, 62) + ",";
  line += Notes(0, 62);  // the last duration again: no new tone
  const TonePlan plan = PlanScore(line);
  ASSERT_EQ(plan.tones.size(), 62u * 8);
  ASSERT_EQ(plan.sequence.size(), 62u * 9);
  for (std::size_t i = 0; i < 62u * 8; ++i) EXPECT_EQ(plan.sequence[i], i);
  for (std::size_t i = 0; i < 62; ++i) EXPECT_EQ(plan.sequence[62 * 8 + i], 62 * 7 + i);
  // 4, 2, 1, 0.5, 0.25, 0.125 and 0.0625 s and one sample, twice for the last.
  std::uint64_t samples = 0;
  for (const std::uint64_t n : {176401, 88201, 44101, 22051, 11026, 5513, 2757, 1, 1}) samples += 62 * n;
  EXPECT_EQ(PlanSampleCount(plan), samples);
}

}  // namespace
}  // namespace tonerender
