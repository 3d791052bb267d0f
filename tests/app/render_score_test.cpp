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

namespace tonerender {
namespace {

class RenderScoreTest : public ::testing::Test {
 protected:
  std::vector<char> Render(std::u16string_view line, Synthesis synthesis) {
    const std::string score = dir_ / "notes.txt";
    const std::string path = dir_ / "sound.wav";
    std::ofstream(score, std::ios::binary | std::ios::trunc) << std::string(line.begin(), line.end()) << '\n';
    std::filesystem::remove(path);
    const auto error = RenderScore(score, BuiltInTables(), path, {synthesis, WriteBufferSizeFor(synthesis)});
    EXPECT_FALSE(error.has_value()) << error->Message();
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  static std::size_t WriteBufferSizeFor(Synthesis synthesis) {
    return synthesis == Synthesis::Reference ? 4096 : RenderOptions{}.write_buffer_size;
  }

  TempDir dir_;
};

std::uint32_t Field(const std::vector<char>& file, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value |= std::uint32_t{static_cast<unsigned char>(file[offset + i])} << (8 * i);
  return value;
}

std::vector<std::int16_t> SamplesOf(const std::vector<char>& file) {
  std::vector<std::int16_t> samples;
  for (std::size_t i = 44; i + 1 < file.size(); i += 2) {
    samples.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(file[i]) |
                                                (static_cast<unsigned char>(file[i + 1]) << 8)));
  }
  return samples;
}

TEST_F(RenderScoreTest, TypicalRunHasExactSizesAndTheReferenceSamples) {
  const std::vector<char> file = Render(u"T2,L4,A2,P", Synthesis::Fast);
  ASSERT_EQ(file.size(), 88248u);
  EXPECT_EQ(Field(file, 4), 88240u);
  EXPECT_EQ(Field(file, 40), 88204u);
  std::vector<std::int16_t> expected = RenderToneSamples(440.0f, 0.5f);
  const std::vector<std::int16_t> p = RenderToneSamples(10.0f, 0.5f);
  expected.insert(expected.end(), p.begin(), p.end());
  EXPECT_EQ(SamplesOf(file), expected);
}

// The duration that the last token, C4, renders with, seen through its samples.
TEST_F(RenderScoreTest, ControlTokenSequencesSetTheDurationOfTheNoteAfterThem) {
  const struct {
    std::u16string_view line;
    std::size_t samples;  // R + 1 at the duration in force
  } cases[] = {
      {u"C4", 176401},         // 4.0 s at start
      {u"L4,T2,C4", 88201},    // a tempo resets to a whole note: 2.0
      {u"T2,L4,C4", 22051},    // 0.5
      {u"T3,L16,C4", 2757},    // 0.0625
      {u"L8,C4", 22051},       // 0.5
      {u"T3,L8,C4", 5513},     // 0.125: N = 5512.5 rounds to even
      {u"L4,L4,C4", 44101},    // lengths do not compound
      {u"4,C4", 1},            // a piece of the length list: 0
      {u"4,L4,C4", 44101},     // 4 leaves the lengths alone
      {u"T,L4,C4", 1},         // T set every length to 0
      {u"T,T3,L4,C4", 11026},  // 0.25
      {u"1,C4", 1},            // both lists: 0
      {u"2,C4", 1},
      {u"3,C4", 1},
      {u"L,C4", 1},
      {u"16,C4", 1},
      {u"6,L16,C4", 11026},     // 0.25
      {u"T2,t1,C4", 88201},     // lower case triggers nothing
      {u"T2, T1,C4", 88201},    // nor a blank before
      {u"T2,T1 ,C4", 88201},    // nor after
      {u"T2,T4,L3,C4", 88201},  // unknown tokens change nothing
      {u"T3,,C4", 44101},       // the empty token neither
  };
  for (const auto& c : cases) {
    const std::vector<char> file = Render(c.line, Synthesis::Fast);
    EXPECT_EQ(file.size(), 44 + 2 * c.samples) << std::string(c.line.begin(), c.line.end());
  }
}

TEST_F(RenderScoreTest, BothSynthesesWriteTheSameBytes) {
  const std::u16string_view scores[] = {
      u"",
      u"x",
      u"T1",
      u"4,A2,A2,C5",
      u"T3,L16,C0,Cs0,D0,P,P,P,T2,L8,B4,C5,,c4, A2",
      u"T2,L16,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,A2,E1,L1,E1",
  };
  for (const std::u16string_view score : scores) {
    EXPECT_EQ(Render(score, Synthesis::Fast), Render(score, Synthesis::Reference))
        << std::string(score.begin(), score.end());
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
  const auto error = RenderScore(score, BuiltInTables(), "/dev/full", {});
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->error_number, ENOSPC);
}

}  // namespace
}  // namespace tonerender
