#pragma once
// A melody in seconds written as a score. The score has three tempos (a whole
// note of 4, 2 or 1 s) and five lengths (1/1 to 1/16 of it), so seven
// durations in all, 4 s halved down to 0.0625 s, and the 61 notes C0..C5
// (MIDI keys 36..96). Every duration of the source, each note's (from its
// start to its end) and each silence's (before the first note, between two,
// after the last to the source's end), is taken on its own to the nearest of
// the seven, nearest by ratio (0.3 s is nearer 0.25 s than 0.5 s; a tie goes
// to the longer), so that the rhythm keeps its proportions when the source's
// tempo is none of the three. A silence becomes rests ("P") while what is left
// of it is at least half the shortest duration (1/32 s), one rest of 4 s after
// another for a long one, up to ten minutes (a longer silence is cut to that);
// a shorter silence after a note is held by the note.
// A note above or below the range moves by octaves into it.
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
