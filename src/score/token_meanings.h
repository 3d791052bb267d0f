#pragma once
// What every token means, notes included: the rule by which tempo and length
// tokens set the duration, the table of every token that means anything (the
// note names and the pieces of the tempo and length lists, derived from that
// rule while compiling), and the run's two durations.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "score/tables.h"
#include "score/text.h"

namespace tonerender {

// The texts searched for a token: a token that occurs anywhere in one of them
// triggers that list's step.
inline constexpr TextView TempoList = u"T1,T2,T3";
inline constexpr TextView LengthList = u"L1,L2,L4,L8,L16";

// 16 bytes: a table of them is indexed by a shift.
struct TokenMeaning {
  float note_hz = 0.0f;          // LookupOrZero(NoteTable, token): the tone it sounds, or 0
  float whole_note = 0.0f;       // LookupOrZero(TempoTable, token)
  float length_fraction = 0.0f;  // LookupOrZero(LengthTable, token)
  bool tempo_step = false;       // the token occurs in TempoList
  bool length_step = false;      // the token occurs in LengthList
};

// The rule. A step is triggered by any occurrence of the token in its list,
// while the value it sets takes the token as an exact key: a piece of a list
// that is no key of its table ("T", "4", "16") sets 0.
constexpr TokenMeaning WorkOutMeaning(TextView token) {
  return {.note_hz = LookupOrZero(NoteTable, token),
          .whole_note = LookupOrZero(TempoTable, token),
          .length_fraction = LookupOrZero(LengthTable, token),
          .tempo_step = CountOccurrences(TempoList, token) >= 1,
          .length_step = CountOccurrences(LengthList, token) >= 1};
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
//
// Each key has a slot of its own (a perfect hash), so a lookup reads one key
// and takes no decision: the slot's meaning when its key is the token's,
// else that of an empty slot.
class TokenMeaningTable {
 public:
  constexpr TokenMeaningTable() {
    std::array<TextView, SlotCount / 2> keys{};
    std::size_t count = 0;
    const auto gather = [&](TextView key) {
      for (std::size_t i = 0; i < count; ++i) {
        if (keys[i] == key) return;
      }
      if (count == keys.size()) throw std::length_error("too many keys for the slots");
      keys[count++] = key;
    };
    for (const TableEntry& note : NoteTable) gather(note.key);
    for (const TextView list : {TempoList, LengthList}) {
      for (std::size_t first = 0; first < list.size(); ++first) {
        for (std::size_t end = first + 1; end <= list.size() && list[end - 1] != u','; ++end) {
          gather(list.substr(first, end - first));
        }
      }
    }
    multiplier_ = MultiplierWithoutCollisions(std::span(keys).first(count));
    for (const TextView key : std::span(keys).first(count)) {
      if (Pack(key) == NoKey) throw std::length_error("a key that does not pack");
      const std::size_t slot = SlotOf(Pack(key));
      keys_[slot] = Pack(key);
      meanings_[slot] = WorkOutMeaning(key);
    }
    while (keys_[empty_slot_] != Empty) ++empty_slot_;
  }

  // Keys of up to three units, each below 80 (every key is ASCII), packed
  // into 32 bits: the first unit lowest, each next one 8 bits higher, and
  // the length in the top 8 bits; no key packs to 0, the mark of an empty
  // slot. A token that holds a unit from 80 on, or is longer than every key,
  // packs to NoKey, a length no key has.
  static constexpr std::size_t MaxKeyUnits = 3;
  static constexpr unsigned LengthShift = 24;
  static constexpr std::uint32_t NoKey = std::uint32_t{MaxKeyUnits + 1} << LengthShift;
  static constexpr std::uint32_t Pack(TextView token) {
    if (token.size() > MaxKeyUnits) return NoKey;
    auto packed = static_cast<std::uint32_t>(token.size() << LengthShift);
    for (std::size_t i = 0; i < token.size(); ++i) {
      if (token[i] >= 0x80) return NoKey;
      packed |= std::uint32_t{token[i]} << (8 * i);
    }
    return packed;
  }

  constexpr const TokenMeaning& MeaningOf(TextView token) const { return MeaningOfPacked(Pack(token)); }

  // The meaning of the token that packs to `packed` (Pack), or to NoKey
  // with any units: no key has that length.
  constexpr const TokenMeaning& MeaningOfPacked(std::uint32_t packed) const {
    // The empty token packs to the empty mark and so finds an empty slot,
    // which holds the meaning of nothing.
    const std::size_t slot = SlotOf(packed);
    return meanings_[keys_[slot] == packed ? slot : empty_slot_];
  }

  // The meaning of every token that is no key.
  constexpr const TokenMeaning& Nothing() const { return meanings_[empty_slot_]; }

  // Every meaning the table gives has a place, below Places, the same for
  // every token that finds it (PlaceOf): a walk can keep what it learnt of
  // a meaning by its place.
  static constexpr std::size_t Places = std::size_t{1} << 9;
  // The place of `meaning`, one that this table gave, or Places for any
  // other.
  std::size_t PlaceOf(const TokenMeaning& meaning) const {
    const auto at = reinterpret_cast<std::uintptr_t>(&meaning);
    const auto first = reinterpret_cast<std::uintptr_t>(meanings_.data());
    static_assert(sizeof(TokenMeaning) == 16);
    return at >= first ? std::min<std::size_t>((at - first) / sizeof(TokenMeaning), Places) : Places;
  }

 private:
  static constexpr std::uint32_t Empty = 0;

  // 512 slots for 79 keys: multipliers that leave no two keys in one slot
  // are then common (a few in a thousand).
  static constexpr unsigned SlotBits = 9;
  static constexpr std::size_t SlotCount = Places;
  // Multiplicative hashing: the top bits of the product, with a multiplier
  // under which the keys all land in slots of their own.
  constexpr std::size_t SlotOf(std::uint32_t packed) const {
    return static_cast<std::size_t>((packed * multiplier_) >> (32 - SlotBits));
  }

  // The first of the odd multiples of 2^32 divided by the golden ratio
  // under which no two of `keys` share a slot. A throw here fails the build:
  // the table is built while compiling.
  constexpr std::uint32_t MultiplierWithoutCollisions(std::span<const TextView> keys) {
    constexpr int Tries = 1 << 16;
    std::array<int, SlotCount> tried_in{};  // the last try that filled each slot, from 1
    for (int attempt = 1; attempt <= Tries; ++attempt) {
      multiplier_ = 0x9E3779B9u * (2 * static_cast<std::uint32_t>(attempt) - 1);
      bool collides = false;
      for (std::size_t i = 0; i < keys.size() && !collides; ++i) {
        int& slot = tried_in[SlotOf(Pack(keys[i]))];
        collides = slot == attempt;
        slot = attempt;
      }
      if (!collides) return multiplier_;
    }
    throw std::length_error("no multiplier puts every key in a slot of its own");
  }

  std::uint32_t multiplier_ = 0;
  std::size_t empty_slot_ = 0;
  std::array<std::uint32_t, SlotCount> keys_{};
  std::array<TokenMeaning, SlotCount> meanings_{};
};

// The one table of the program, built while compiling as a constant: no run
// builds or chooses another. Seen whole where it is used, so that a lookup's
// multiplier and slots are constants there.
inline constexpr TokenMeaningTable BuiltInMeanings;

// The meaning of `token` in the program's table.
inline const TokenMeaning& MeaningOf(TextView token) { return BuiltInMeanings.MeaningOf(token); }

// A token gathered a unit at a time, as a walk over a line meets its units,
// without keeping them: its meaning is that of the units added since the last
// Clear. A token longer than every key means nothing, whatever it holds.
class TokenKey {
 public:
  void Add(char16_t unit) {
    // Past the longest key the units are not kept: the size alone tells.
    // A unit from 80 on is in no key.
    if (unit >= 0x80) wide_ = true;
    if (size_ < TokenMeaningTable::MaxKeyUnits)
      units_ |= std::uint32_t{static_cast<std::uint8_t>(unit)} << (8 * size_);
    ++size_;
  }
  void Clear() {
    units_ = 0;
    size_ = 0;
    wide_ = false;
  }
  const TokenMeaning& Meaning() const {
    if (wide_ || size_ > TokenMeaningTable::MaxKeyUnits) return BuiltInMeanings.Nothing();
    return BuiltInMeanings.MeaningOfPacked(
        static_cast<std::uint32_t>(size_ << TokenMeaningTable::LengthShift) | units_);
  }

 private:
  std::uint32_t units_ = 0;
  std::size_t size_ = 0;
  bool wide_ = false;
};

}  // namespace tonerender
