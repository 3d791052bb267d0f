#pragma once
// The built-in note, tempo and length tables: fixed data, compiled in.

#include <array>
#include <cstddef>

#include "score/text.h"

namespace tonerender {

struct TableEntry {
  TextView key;  // matched only exactly: case and blanks count
  float value;
};

template <std::size_t Size>
using Table = std::array<TableEntry, Size>;

// Hz. Twelve-tone equal temperament with "A2" = 440 Hz (octave digits two
// below scientific pitch), "C0" up to "C5", then "P", a 10 Hz tone. Each value
// is the shortest decimal of the stored single-precision number:
// 440 * 2^((k - 33) / 12) to four decimals (two from octave 4 on).
inline constexpr Table<62> NoteTable = {{
    {u"C0", 65.4064f},   {u"Cs0", 69.2957f},  {u"D0", 73.4162f},   {u"Ds0", 77.7817f},  {u"E0", 82.4069f},
    {u"F0", 87.3071f},   {u"Fs0", 92.4986f},  {u"G0", 97.9989f},   {u"Gs0", 103.8262f}, {u"A0", 110.0f},
    {u"As0", 116.5409f}, {u"B0", 123.4708f},  {u"C1", 130.8128f},  {u"Cs1", 138.5913f}, {u"D1", 146.8324f},
    {u"Ds1", 155.5635f}, {u"E1", 164.8138f},  {u"F1", 174.6141f},  {u"Fs1", 184.9972f}, {u"G1", 195.9977f},
    {u"Gs1", 207.6523f}, {u"A1", 220.0f},     {u"As1", 233.0819f}, {u"B1", 246.9417f},  {u"C2", 261.6256f},
    {u"Cs2", 277.1826f}, {u"D2", 293.6648f},  {u"Ds2", 311.127f},  {u"E2", 329.6276f},  {u"F2", 349.2282f},
    {u"Fs2", 369.9944f}, {u"G2", 391.9954f},  {u"Gs2", 415.3047f}, {u"A2", 440.0f},     {u"As2", 466.1638f},
    {u"B2", 493.8833f},  {u"C3", 523.2511f},  {u"Cs3", 554.3653f}, {u"D3", 587.3295f},  {u"Ds3", 622.254f},
    {u"E3", 659.2551f},  {u"F3", 698.4565f},  {u"Fs3", 739.9888f}, {u"G3", 783.9909f},  {u"Gs3", 830.6094f},
    {u"A3", 880.0f},     {u"As3", 932.3275f}, {u"B3", 987.7666f},  {u"C4", 1046.5f},    {u"Cs4", 1108.73f},
    {u"D4", 1174.66f},   {u"Ds4", 1244.51f},  {u"E4", 1318.51f},   {u"F4", 1396.91f},   {u"Fs4", 1479.98f},
    {u"G4", 1567.98f},   {u"Gs4", 1661.22f},  {u"A4", 1760.0f},    {u"As4", 1864.66f},  {u"B4", 1975.53f},
    {u"C5", 2093.0f},    {u"P", 10.0f},
}};

// Seconds per whole note.
inline constexpr Table<3> TempoTable = {{{u"T1", 4.0f}, {u"T2", 2.0f}, {u"T3", 1.0f}}};

// Fractions of the whole note. Powers of two: the whole note times one of them
// is exact, the same number as the whole note divided by 1, 2, 4, 8 or 16.
inline constexpr Table<5> LengthTable = {
    {{u"L1", 1.0f}, {u"L2", 0.5f}, {u"L4", 0.25f}, {u"L8", 0.125f}, {u"L16", 0.0625f}}};

// The value stored under `key`, or 0.0.
template <std::size_t Size>
constexpr float LookupOrZero(const Table<Size>& table, TextView key) {
  for (const TableEntry& entry : table) {
    if (entry.key == key) return entry.value;
  }
  return 0.0f;
}

}  // namespace tonerender
