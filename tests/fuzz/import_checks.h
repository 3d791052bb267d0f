#pragma once
// What every melody a reader hands on must hold, and the score written from
// it: checked by the fuzzers of the MIDI and ringtone readers.

#include <cstdlib>
#include <string>

#include "import/score_from_melody.h"
#include "import/timed_melody.h"
#include "score/token_meanings.h"

namespace tonerender::fuzz {

inline void Require(bool holds) {
  if (!holds) std::abort();
}

// The melody's notes in order, none overlapping the next, within its end;
// its score of exact tokens only, none of which means nothing or is a piece
// of a list that sets a duration of 0.
inline void CheckMelodyAndScore(const TimedMelody& melody) {
  double last_end = 0.0;
  for (std::size_t i = 0; i < melody.notes.size(); ++i) {
    const TimedNote& note = melody.notes[i];
    Require(note.key == RestKey || (note.key >= 0 && note.key <= 127));
    Require(note.start >= last_end && note.end >= note.start);
    last_end = note.end;
  }
  Require(melody.end >= last_end);

  const ImportedScore imported = ScoreFromMelody(melody);
  Require(imported.report.durations_rounded + imported.report.notes_moved + imported.report.events_dropped ==
          imported.report.lines.size());
  // An empty line is one empty field, which means nothing: no notes, no tokens.
  if (imported.score.empty()) return;
  const Text score(imported.score.begin(), imported.score.end());
  FieldCursor cursor(score);
  TextView token;
  while (cursor.Next(token)) {
    const TokenMeaning& meaning = MeaningOf(token);
    Require(meaning.note_hz != 0.0f || meaning.whole_note != 0.0f || meaning.length_fraction != 0.0f);
  }
}

}  // namespace tonerender::fuzz
