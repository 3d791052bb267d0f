#pragma once
// The choices that the Standard MIDI Files this program writes are made of,
// and that its reader reads back.
//
// The division is 480 ticks per quarter note. Every tempo of a score is a
// tempo event of its own, a whole note of 4, 2 or 1 s being a quarter of 60,
// 120 or 240 per minute, so a length is the same number of ticks at every
// tempo: L1 is 1920 ticks, L2 960, L4 480, L8 240, L16 120, all whole. (Any
// multiple of 4 would do; 480 is the division most sequencers use, and
// divides by 3 and 5 too.)

#include <cstdint>

namespace tonerender {

inline constexpr std::uint16_t TicksPerQuarter = 480;
inline constexpr std::uint32_t TicksPerWholeNote = 4 * TicksPerQuarter;

// A whole note of `seconds` as the tempo event's microseconds per quarter note.
constexpr std::uint32_t MicrosecondsPerQuarter(float whole_note_seconds) {
  return static_cast<std::uint32_t>(whole_note_seconds * 250000.0f);
}

// Every note sounds on the first channel, struck at this velocity (forte);
// its note-off carries the default release velocity.
inline constexpr std::uint8_t NoteVelocity = 100;
inline constexpr std::uint8_t ReleaseVelocity = 64;

// The note table's C0 is MIDI key 36, so that A2, 440 Hz, is key 69; the
// table's keys run in semitones to C5, key 96.
inline constexpr int KeyOfC0 = 36;

// A delta time is at most four bytes of seven bits.
inline constexpr std::uint32_t LongestDelta = 0x0FFFFFFF;

}  // namespace tonerender
