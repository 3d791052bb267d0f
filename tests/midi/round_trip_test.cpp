// For every score without slips, the score imported from its own MIDI file
// renders the same WAV bytes: random scores and the examples, each rendered
// by the program, the original and the import.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/e2e_fixture.h"
#include "import/score_from_melody.h"
#include "midi/midi_reader.h"
#include "midi/midi_writer.h"
#include "score/tables.h"

namespace tonerender {
namespace {

using e2e::Launch;
using e2e::ReadFile;
using e2e::Spawn;
using e2e::Succeeded;
using e2e::WriteFile;

// A score of exact tokens only: notes, "P", tempos and lengths, some of them
// with no note after them.
std::string RandomScore(std::mt19937& random) {
  const char* const controls[] = {"T1", "T2", "T3", "L1", "L2", "L4", "L8", "L16"};
  std::uniform_int_distribution<int> token_count(1, 14);
  std::uniform_int_distribution<int> kind(0, 2);
  std::uniform_int_distribution<std::size_t> note(0, NoteTable.size() - 1);
  std::uniform_int_distribution<std::size_t> control(0, std::size(controls) - 1);
  std::string score;
  for (int count = token_count(random); count > 0; --count) {
    if (!score.empty()) score += ',';
    if (kind(random) == 0) {
      score += controls[control(random)];
    } else {
      for (const char16_t unit : NoteTable[note(random)].key) score += static_cast<char>(unit);
    }
  }
  return score;
}

std::string Imported(const std::string& score) {
  const auto midi = MidiFromScore(Text(score.begin(), score.end()));
  EXPECT_TRUE(midi.has_value());
  if (!midi) return {};
  const auto melody = MelodyFromMidi(*midi);
  const TimedMelody* read = std::get_if<TimedMelody>(&melody);
  EXPECT_NE(read, nullptr);
  if (read == nullptr) return {};
  const ImportedScore imported = ScoreFromMelody(*read);
  EXPECT_TRUE(imported.report.lines.empty()) << imported.report.lines.front();
  return imported.score;
}

class RoundTrip : public testing::Test {
 protected:
  std::string Render(const std::string& score) {
    WriteFile(work_ / "score.txt", score);
    EXPECT_TRUE(Succeeded(Spawn(Launch{
        .program = TONERENDER_BINARY, .cwd = work_.path(), .args = {"-q", "-o", "out.wav", "score.txt"}})));
    return ReadFile(work_ / "out.wav");
  }

  void ExpectSameSound(const std::string& score) {
    const std::string imported = Imported(score);
    const std::string original_wav = Render(score);
    const std::string imported_wav = Render(imported);
    EXPECT_TRUE(imported_wav == original_wav) << score << " imported as " << imported << ": "
                                              << imported_wav.size() << " bytes for " << original_wav.size();
  }

  TempDir work_;
};

TEST_F(RoundTrip, RandomScoresSoundTheSameImported) {
  std::mt19937 random(20261221);
  for (int i = 0; i < 300; ++i) ExpectSameSound(RandomScore(random));
}

TEST_F(RoundTrip, ExamplesSoundTheSameImported) {
  for (const char* name : {"au-clair-de-la-lune", "frere-jacques", "ode-to-joy", "twinkle-twinkle"}) {
    const std::string notes =
        ReadFile(fs::path(TONERENDER_TEST_DATA) / ".." / "examples" / name / "notes.txt");
    ExpectSameSound(notes.substr(0, notes.find_first_of("\r\n")));
  }
}

}  // namespace
}  // namespace tonerender
