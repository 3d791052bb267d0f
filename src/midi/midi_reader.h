#pragma once
// One melody out of a Standard MIDI File of format 0 or 1 (format 2, a set of
// unrelated songs, is refused). The file is read strictly: a chunk or event
// that runs past its end, a running status with no status before it, a data
// byte with its top bit set, a status no file may hold, or fewer tracks than
// the header gives is an error at the byte where it shows. Chunks of other
// kinds are skipped.
//
// The melody is the notes of one track and channel: those with the most
// notes (the first such, by track then channel) unless chosen. Tempo changes
// are followed wherever they stand, in any track; a division in SMPTE frames
// is followed too. Of notes that overlap, the highest is kept: a note that
// starts under a higher one sounding is left out, and a sounding note is cut
// where a higher one starts. A note-on with no note-off lasts to the end of
// its track. Everything left out is told in the melody's `dropped`: each note
// so, and the other tracks' and channels' notes and every other kind of event
// counted, one line per kind.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "import/timed_melody.h"

namespace tonerender {

struct MelodyChoice {
  std::optional<unsigned> track;    // 1 for the first track chunk
  std::optional<unsigned> channel;  // 1..16
};

std::variant<TimedMelody, ImportError> MelodyFromMidi(std::span<const std::uint8_t> file,
                                                      const MelodyChoice& choice = {});

}  // namespace tonerender
