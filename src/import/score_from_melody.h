#pragma once
// A melody in seconds written as a score. The score has three tempos (a whole
// note of 4, 2 or 1 s) and five lengths (1/1 to 1/16 of it), so seven
// durations in all, 4 s halved down to 0.0625 s, and the 61 notes C0..C5
// (MIDI keys 36..96). Each note and each silence takes the duration nearest
// to the source's, nearest by ratio (0.3 s is nearer 0.25 s than 0.5 s; a tie
// goes to the longer). The durations are aimed at the source's times, not
// taken one by one, so that roundings do not add up: a note lasts from where
// the score stands to the duration nearest the source's end of that note.
// A silence before a note becomes rests ("P") while what is left of it is at
// least half the shortest duration (1/32 s); a shorter one is left out, and a
// note held over it. A note above or below the range moves by octaves into it.
// The tempo changes only where the duration cannot be written in the one in
// force, to the tempo that writes the longest run of the durations that
// follow. Nothing is rounded silently: every such change is one report line.

#include <cstddef>
#include <string>
#include <vector>

#include "import/timed_melody.h"

namespace tonerender {

struct ImportReport {
  std::vector<std::string> lines;  // one sentence each, ending with ".", without a line end
  std::size_t notes = 0;           // notes and rests written
  std::size_t durations_rounded = 0;
  std::size_t notes_moved = 0;
  std::size_t events_dropped = 0;

  // "N notes imported: R durations rounded, M notes moved by octaves, D
  // events dropped." Empty when nothing was rounded, moved or dropped.
  std::string Summary() const;
};

struct ImportedScore {
  std::string score;  // one line of tokens, ASCII, without a line end
  ImportReport report;
};

ImportedScore ScoreFromMelody(const TimedMelody& melody);

}  // namespace tonerender
