#pragma once
// A melody as the readers of other formats hand it on: one line of notes,
// each with its MIDI key and its start and end in seconds, in order of start,
// none overlapping the next, and the events a reader left out, said in words.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tonerender {

// A rest: a silence that the source wrote down as such (an RTTTL "p").
inline constexpr int RestKey = -1;

struct TimedNote {
  int key = RestKey;                // MIDI key number, 0..127 (69 is 440 Hz), or RestKey
  double start = 0.0;               // seconds from the beginning
  double end = 0.0;                 // seconds; end >= start, and <= the next note's start
  std::size_t source_position = 0;  // where the source gave it: byte offset (MIDI) or column (RTTTL)
};

struct TimedMelody {
  std::vector<TimedNote> notes;
  double end = 0.0;                  // where the source ends, at or after the last note's end
  std::vector<std::string> dropped;  // one sentence per event left out, ending with "."
};

// Input that no melody can be read from: `position` is the byte offset (MIDI,
// from 0) or the column (RTTTL, from 1) at which it goes wrong; none when no
// place is to blame (a track asked for that the file does not hold).
struct ImportError {
  std::optional<std::size_t> position;
  std::string what;  // without a line end or a final period
};

}  // namespace tonerender
