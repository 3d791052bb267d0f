#pragma once
// A melody out of a ringtone text (RTTTL): "name:d=4,o=5,b=125:8c6,p,a.,..."
// - the name (anything but ':') and the defaults: "d=" the note length (1, 2,
//   4, 8, 16 or 32: that fraction of a whole note), "o=" the octave (0..8),
//   "b=" the beats, quarter notes, per minute (1..900); in any order, each at
//   most once, any of them left out (then d=4, o=6, b=63); other names are
//   ignored, as the format asks.
// - then the notes, each [length] letter ['#'] [octave] ['.'], the dot also
//   before the octave ("c.6"): letters c d e f g a b ('h' is b), 'p' a rest.
//   A dot makes the note half as long again. Case and blanks do not count.
//
// Octaves are those of scientific pitch: octave 4 runs from middle C up, and
// its a is 440 Hz (MIDI key 69); octave 5's a is 880 Hz, 6's 1760 Hz, 7's
// 3520 Hz. This is the numbering of the Nokia format description that the
// AnyRtttl library ships (docs/nokia_rtttl.txt: "octave 4: A=440Hz, 5:
// A=880Hz, 6: A=1.76 kHz, 7: A=3.52 kHz"), and that of most players today.
// An older description of the format (J. Mostelo, 1998) numbers them one
// higher, octave 5's a at 440 Hz; a tune written to it comes out an octave
// high, which the score's range often folds back anyway.
//
// Anything else is an error at its column (from 1), the text being one line:
// reading stops at the first line end.

#include <string_view>
#include <variant>

#include "import/timed_melody.h"

namespace tonerender {

std::variant<TimedMelody, ImportError> MelodyFromRtttl(std::string_view text);

}  // namespace tonerender
