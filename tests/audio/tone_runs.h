#pragma once
// Every tone the tables can produce: each note at each duration that tempo and
// length tokens can leave behind.

#include <array>
#include <string>
#include <vector>

#include "score/tables.h"

namespace tonerender {

inline constexpr std::array<float, 8> ReachableDurations = {4.0f,  2.0f,   1.0f,    0.5f,
                                                            0.25f, 0.125f, 0.0625f, 0.0f};

struct ToneRun {
  std::string note;  // the note's token, in ASCII
  float hz;
  float duration;
};

inline std::vector<ToneRun> AllToneRuns() {
  std::vector<ToneRun> runs;
  for (const TableEntry& note : NoteTable) {
    for (const float duration : ReachableDurations) {
      runs.push_back({std::string(note.key.begin(), note.key.end()), note.value, duration});
    }
  }
  return runs;
}

}  // namespace tonerender
