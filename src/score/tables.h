#pragma once
// The built-in note, length and tempo tables and the current duration.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "score/text.h"

namespace tonerender {

// FNV-1a over the code units: keys are a few units long, and every token of a
// score is looked up, so a cheap hash matters more than a strong one.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(TextView text) const {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char16_t unit : text) hash = (hash ^ unit) * 0x100000001b3u;
    return static_cast<std::size_t>(hash);
  }
};

// Text key to single-precision value; keys match only exactly.
using Table = std::unordered_map<Text, float, TextHash, std::equal_to<>>;

struct NoteEntry {
  std::u16string_view key;
  float hz;
};

// Twelve-tone equal temperament with "A2" = 440 Hz (octave digits two below
// scientific pitch), "C0" up to "C5", then "P", a 10 Hz tone.
extern const std::array<NoteEntry, 62> NoteEntries;

// The run's tables and duration; only ApplyControlToken changes them after
// BuildTables.
struct Tables {
  Table NoteTable;
  Table LengthTable;
  Table TempoTable;
  float CurrentDuration = 0.0f;  // seconds
};

// The three tables with their fixed entries and CurrentDuration = 4.0.
Tables BuildTables();

// "L1" = d, "L2" = d / 2, ... "L16" = d / 16; no other entry changes.
void RecomputeLengths(Tables& tables, float whole_note);

// The value stored under `key`, or 0.0; never adds a key.
float LookupOrZero(const Table& table, TextView key);

}  // namespace tonerender
