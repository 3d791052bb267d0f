#pragma once
// What every token means, notes included: the rule by which tempo and length
// tokens set the duration, the table of every token that means anything (the
// note names and the pieces of the tempo and length lists, derived from that
// rule while compiling), and the run's two durations.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "score/tables.h"
#include "score/text.h"

namespace tonerender {

// The texts searched for a token: a token that occurs anywhere in one of them
// triggers that list's step.
inline constexpr TextView TempoList = u"T1,T2,T3";
inline constexpr TextView LengthList = u"L1,L2,L4,L8,L16";

struct TokenMeaning {
  float note_hz = 0.0f;          // LookupOrZero(NoteTable, token): the tone it sounds, or 0
  bool tempo_step = false;       // the token occurs in TempoList
  float whole_note = 0.0f;       // LookupOrZero(TempoTable, token)
  bool length_step = false;      // the token occurs in LengthList
  float length_fraction = 0.0f;  // LookupOrZero(LengthTable, token)
};

// The rule. A step is triggered by any occurrence of the token in its list,
// while the value it sets takes the token as an exact key: a piece of a list
// that is no key of its table ("T", "4", "16") sets 0.
constexpr TokenMeaning WorkOutMeaning(TextView token) {
  return {.note_hz = LookupOrZero(NoteTable, token),
          .tempo_step = CountOccurrences(TempoList, token) >= 1,
          .whole_note = LookupOrZero(TempoTable, token),
          .length_step = CountOccurrences(LengthList, token) >= 1,
          .length_fraction = LookupOrZero(LengthTable, token)};
}

// The state of a run: all that tokens change.
struct Durations {
  float whole_note = 4.0f;        // seconds, as the last tempo step set it; "T1"'s at start
  float current_duration = 4.0f;  // seconds: what a note sounds for
};

// The tempo step, then the length step, each when the meaning holds it:
//   tempo step:  durations.whole_note = durations.current_duration = meaning.whole_note
//   length step: durations.current_duration = durations.whole_note * meaning.length_fraction
// A tempo step thus sets every length from the new whole note, and lengths do
// not compound: "L4" twice gives the same duration twice.
constexpr void ApplyMeaning(Durations& durations, const TokenMeaning& meaning) {
  if (meaning.tempo_step) durations.whole_note = durations.current_duration = meaning.whole_note;
  if (meaning.length_step) durations.current_duration = durations.whole_note * meaning.length_fraction;
}

// The meaning of every token that means anything, found with one lookup: the
// 62 note names and every non-empty, comma-free piece of the two lists (a
// token is one field of a score line, so it holds no comma and no zero unit).
// Every other token means nothing. Built while compiling, as fixed data.
class TokenMeaningTable {
 public:
  constexpr TokenMeaningTable() {
    for (const TableEntry& note : NoteTable) Add(note.key);
    for (const TextView list : {TempoList, LengthList}) {
      for (std::size_t first = 0; first < list.size(); ++first) {
        for (std::size_t end = first + 1; end <= list.size() && list[end - 1] != u','; ++end) {
          Add(list.substr(first, end - first));
        }
      }
    }
  }

  // Keys of up to three 16-bit units, packed into 64 bits: the first unit
  // lowest, each next one 16 bits higher, and the length in the top 16 bits
  // (PackedLength); no key packs to 0, the mark of an empty slot.
  static constexpr std::size_t MaxKeyUnits = 3;
  static constexpr unsigned LengthShift = 48;
  static constexpr std::uint64_t Pack(TextView token) {
    std::uint64_t packed = std::uint64_t{token.size()} << LengthShift;
    for (std::size_t i = 0; i < token.size(); ++i) packed |= std::uint64_t{token[i]} << (16 * i);
    return packed;
  }

  const TokenMeaning& MeaningOf(TextView token) const {
    if (token.size() > MaxKeyUnits) return Nothing;
    return MeaningOfPacked(Pack(token));
  }

  // The meaning of the token that packs to `packed` (Pack).
  const TokenMeaning& MeaningOfPacked(std::uint64_t packed) const {
    // Every empty slot holds the meaning of nothing; the empty token packs to
    // the empty mark and so finds one.
    return meanings_[FindSlot(packed)];
  }

  static constexpr TokenMeaning Nothing{};

 private:
  static constexpr std::uint64_t Empty = 0;

  // 256 slots for 79 keys: a lookup reads 1.3 slots on average for a key and
  // about 1.5 for any other short token.
  static constexpr unsigned SlotBits = 8;
  static constexpr std::size_t SlotCount = std::size_t{1} << SlotBits;
  // Multiplicative hashing: the top bits of the product with 2^64 divided by
  // the golden ratio (rounded to odd) depend on every unit of the key.
  static constexpr std::size_t SlotOf(std::uint64_t packed) {
    return static_cast<std::size_t>((packed * 0x9E3779B97F4A7C15u) >> (64 - SlotBits));
  }

  // The slot that holds `packed`, or the empty slot where it would go: the
  // slots from its hash on, in turn.
  constexpr std::size_t FindSlot(std::uint64_t packed) const {
    std::size_t slot = SlotOf(packed);
    while (keys_[slot] != packed && keys_[slot] != Empty) slot = (slot + 1) % SlotCount;
    return slot;
  }

  // Adds `key` once. A throw here fails the build: the table is built while compiling.
  constexpr void Add(TextView key) {
    if (key.size() > MaxKeyUnits) throw std::length_error("a key too long to pack");
    const std::uint64_t packed = Pack(key);
    const std::size_t slot = FindSlot(packed);
    if (keys_[slot] == Empty && ++keys_used_ == SlotCount) throw std::length_error("no empty slot left");
    keys_[slot] = packed;
    meanings_[slot] = WorkOutMeaning(key);
  }

  std::size_t keys_used_ = 0;
  std::array<std::uint64_t, SlotCount> keys_{};
  std::array<TokenMeaning, SlotCount> meanings_{};
};

// The one table of the program, built while compiling as a constant
// (token_meanings.cpp): no run builds or chooses another.
extern const TokenMeaningTable BuiltInMeanings;

// The meaning of `token` in the program's table.
inline const TokenMeaning& MeaningOf(TextView token) { return BuiltInMeanings.MeaningOf(token); }

// A token gathered a unit at a time, as a walk over a line meets its units,
// without keeping them: its meaning is that of the units added since the last
// Clear. A token longer than every key means nothing, whatever it holds.
class TokenKey {
 public:
  void Add(char16_t unit) {
    // Past the longest key the units are not kept: the size alone tells.
    if (size_ < TokenMeaningTable::MaxKeyUnits) units_ |= std::uint64_t{unit} << (16 * size_);
    ++size_;
  }
  void Clear() {
    units_ = 0;
    size_ = 0;
  }
  const TokenMeaning& Meaning() const {
    if (size_ > TokenMeaningTable::MaxKeyUnits) return TokenMeaningTable::Nothing;
    return BuiltInMeanings.MeaningOfPacked((std::uint64_t{size_} << TokenMeaningTable::LengthShift) | units_);
  }

 private:
  std::uint64_t units_ = 0;
  std::size_t size_ = 0;
};

}  // namespace tonerender
