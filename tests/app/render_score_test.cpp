// Score files rendered into WAV files through both syntheses: durations observed
// through the sample counts, and the two syntheses giving the same bytes.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/driver.h"
#include "audio/tone.h"
#include "score/tables.h"
#include "support/temp_dir.h"
#include "support/typical_score.h"
#include "support/wav_bytes.h"

namespace tonerender {
namespace {

class RenderScoreTest : public ::testing::Test {
 protected:
  std::vector<char> Render(std::string_view score_bytes, const RenderOptions& options) {
    const std::string score = dir_ / "notes.txt";
    const std::string path = dir_ / "sound.wav";
    std::ofstream(score, std::ios::binary | std::ios::trunc) << score_bytes << '\n';
    std::filesystem::remove(path);
    const auto error = RenderScore(score, path, options);
    EXPECT_FALSE(error.has_value()) << error->Message();
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  TempDir dir_;
};

using wav_bytes::SamplesOf;
using wav_bytes::U32At;

TEST_F(RenderScoreTest, TypicalRunHasExactSizesAndTheReferenceSamples) {
  const std::vector<char> file = Render(TypicalScore, {});
  ASSERT_EQ(file.size(), TypicalFileSize);
  EXPECT_EQ(U32At(file, 4), TypicalFileSize - 8);
  EXPECT_EQ(U32At(file, 40), 2 * TypicalSamples);
  std::vector<std::int16_t> expected = RenderToneSamples(440.0f, 0.5f);
  const std::vector<std::int16_t> p = RenderToneSamples(10.0f, 0.5f);
  expected.insert(expected.end(), p.begin(), p.end());
  EXPECT_EQ(SamplesOf(file), expected);
}

// The duration that the last token, C4, renders with, seen through its
// samples in the file; every sequence of control tokens is held to its
// durations in tests/score/token_meanings_test.cpp.
TEST_F(RenderScoreTest, ControlTokenSequencesSetTheDurationOfTheNoteAfterThem) {
  const struct {
    std::string_view line;
    std::size_t samples;  // R + 1 at the duration in force
  } cases[] = {
      {"C4", 176401},      // 4.0 s at start
      {"T3,L8,C4", 5513},  // 0.125: N = 5512.5 rounds to even
      {"T,L4,C4", 1},      // T set every length to 0
  };
  for (const auto& c : cases) {
    const std::vector<char> file = Render(c.line, {});
    EXPECT_EQ(file.size(), 44 + 2 * c.samples) << c.line;
  }
}

TEST_F(RenderScoreTest, BothSynthesesWriteTheSameBytes) {
  const std::string_view scores[] = {
      "",
      "x",
      "T1",
      "4,A2,A2,C5",
      "T3,L16,C0,Cs0,D0,P,P,P,T2,L8,B4,C5,,c4, A2",
      "T2,L16,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,E1,L1,E1",
  };
  for (const std::string_view score : scores) {
    EXPECT_EQ(Render(score, {}), Render(score, ReferenceOptions)) << score;
  }
}

// The header's write fails while the helpers are still rendering the tones:
// the failure is reported and the render ends without waiting for the rest.
TEST_F(RenderScoreTest, WriteFailureWhileTonesAreRenderedIsReported) {
  std::u16string line = u"T1";
  for (const TableEntry& note : NoteTable) {
    line += u',';
    line += note.key;
  }
  const std::string score = dir_ / "notes.txt";
  std::ofstream(score, std::ios::binary | std::ios::trunc) << std::string(line.begin(), line.end()) << '\n';
  const auto error = RenderScore(score, "/dev/full", {});
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->error_number, ENOSPC);
}

}  // namespace
}  // namespace tonerender
