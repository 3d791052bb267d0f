#pragma once
// A score as a Standard MIDI File (midi_file.h): format 0, one track, the
// same bytes on every platform. The track holds, in order of time: a tempo
// event for each tempo token (T1 in force from the start; tempo events at one
// tick keep the last), a note-on and note-off for each note, and the end of
// the track where the score ends. "P" is a rest: time passes, nothing sounds.
// A note of zero duration (after a token such as "T" or "L") is nothing at
// all, as it takes no time; so is every token that means nothing.

#include <cstdint>
#include <optional>
#include <vector>

#include "score/text.h"

namespace tonerender {

// The file's bytes, the tokens read with the built-in tables; none when its track would outgrow a chunk's
// 32-bit length.
std::optional<std::vector<std::uint8_t>> MidiFromScore(TextView line);

}  // namespace tonerender
