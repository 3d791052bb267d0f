#include "import/score_from_melody.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tonerender {
namespace {

// Notes one after another from 0 s, each a key (or RestKey) and its length,
// then `tail` seconds of silence to the end.
TimedMelody Legato(const std::vector<std::pair<int, double>>& notes, double tail = 0.0) {
  TimedMelody melody;
  double at = 0.0;
  for (const auto& [key, length] : notes) {
    melody.notes.push_back({key, at, at + length, 0});
    at += length;
  }
  melody.end = at + tail;
  return melody;
}

TEST(ScoreFromMelody, WritesEachDurationAsTheNearestOfTheSeven) {
  struct Case {
    const char* what;
    TimedMelody melody;
    const char* score;
    std::size_t rounded;
  };
  const Case cases[] = {
      {"nothing", {}, "", 0},
      // The run starts at T1 with a whole note: 4 s needs no token.
      {"exact at the start's tempo", Legato({{69, 4.0}, {69, 1.0}, {RestKey, 0.25}}), "A2,L4,A2,L16,P", 0},
      // 0.125 s needs T2 or T3; T3 writes the 0.0625 s after it too.
      {"a tempo that writes the run after it", Legato({{36, 0.125}, {36, 0.0625}, {96, 1.0}}),
       "T3,L8,C0,L16,C0,L1,C5", 0},
      {"back to T1 for 4 s", Legato({{36, 0.0625}, {36, 4.0}}), "T3,L16,C0,T1,C0", 0},
      // By ratio: 0.3 is nearer 0.25 than 0.5; 0.36 nearer 0.5 (0.5/0.36 < 0.36/0.25);
      // beyond 4 s, 4 s; below 1/16 s, 1/16 s.
      {"rounded by ratio", Legato({{60, 0.3}, {60, 0.36}, {60, 9.0}, {60, 0.01}}),
       "L16,C2,L8,C2,L1,C2,T3,L16,C2", 4},
      // The boundary between 0.5 s and 1 s is their geometric mean, 0.7071 s.
      {"either side of a boundary", Legato({{60, 0.7072}, {60, 0.7070}}), "L4,C2,L8,C2", 2},
      // Silences: before the first note, between, and to the end; one of 9 s
      // is two rests of 4 s and one of 1 s.
      {"silences as rests",
       [] {
         TimedMelody melody;
         melody.notes = {{60, 1.0, 2.0, 0}, {62, 11.0, 12.0, 0}};
         melody.end = 12.5;
         return melody;
       }(),
       "L4,P,C2,L1,P,P,L4,P,D2,L8,P", 0},
      // A silence under 1/32 s is held by the note before it: 0.49 + 0.01 s.
      {"a short silence held",
       [] {
         TimedMelody melody;
         melody.notes = {{60, 0.0, 0.49, 0}, {62, 0.5, 1.0, 0}};
         melody.end = 1.0;
         return melody;
       }(),
       "L8,C2,D2", 1},
      {"a short silence at the end held", Legato({{60, 1.0}}, 0.02), "L4,C2", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ImportedScore imported = ScoreFromMelody(c.melody);
    EXPECT_EQ(imported.score, c.score);
    EXPECT_EQ(imported.report.durations_rounded, c.rounded);
    EXPECT_EQ(imported.report.lines.size(), c.rounded);
  }
}

TEST(ScoreFromMelody, CutsASilenceToTenMinutes) {
  const ImportedScore imported = ScoreFromMelody(Legato({{60, 1.0}}, 1e9));
  std::string expected = "L4,C2,L1";
  for (int rest = 0; rest < 150; ++rest) expected += ",P";
  EXPECT_EQ(imported.score, expected);
  EXPECT_THAT(imported.report.lines,
              testing::ElementsAre(
                  "The silence of 1000000000.000 s after note 1 (key 60, C2, at 0.000 s) lasts 600.000 s."));
}

TEST(ScoreFromMelody, MovesNotesByOctavesIntoRangeAndReportsEveryChange) {
  TimedMelody melody = Legato({{35, 1.0}, {97, 1.0}, {127, 0.3}, {0, 1.0}});
  melody.dropped = {"1 program change left out."};
  const ImportedScore imported = ScoreFromMelody(melody);
  EXPECT_EQ(imported.score, "L4,B0,Cs4,L16,G4,L4,C0");
  EXPECT_THAT(imported.report.lines,
              testing::ElementsAre("1 program change left out.",
                                   "note 1 (key 35, at 0.000 s) moves up 1 octave to B0.",
                                   "note 2 (key 97, at 1.000 s) moves down 1 octave to Cs4.",
                                   "note 3 (key 127, at 2.000 s) moves down 3 octaves to G4.",
                                   "note 3 (key 127, at 2.000 s) lasts 0.250 s for 0.300 s.",
                                   "note 4 (key 0, at 2.300 s) moves up 3 octaves to C0."));
  EXPECT_EQ(imported.report.Summary(),
            "4 notes imported: 1 duration rounded, 4 notes moved by octaves, 1 event dropped.");
  EXPECT_EQ(ScoreFromMelody(Legato({{69, 1.0}})).report.Summary(), "");
}

}  // namespace
}  // namespace tonerender
