#pragma once
// A score reduced to what it sounds like: its distinct tones and the order in
// which they sound. The score line is no longer needed once this is made.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "audio/tone.h"
#include "memory/uninitialized_allocator.h"
#include "score/text.h"
#include "score/token_meanings.h"

namespace tonerender {

struct TonePlan {
  std::vector<ToneKey> tones;  // each distinct tone once, in order of first use
  // Indices into `tones`, one per sounding token.
  std::vector<std::uint16_t, UninitializedAllocator<std::uint16_t>> sequence;
};

// A plan made a field at a time, as a walk over a score hands the fields on
// (score_walk.h): what PlanTones and PlanScore do, for a walk of any kind.
class TonePlanner {
 public:
  TonePlanner();

  // Room for `tokens` sounding tokens, reserved and not touched: only the
  // pages that sounding tokens fill count. Throws std::bad_alloc when the
  // room cannot be had.
  void Reserve(std::size_t tokens);

  // The next field: a tone of `frequency` for `duration`, or, with frequency
  // 0, a field that sounds nothing.
  void Add(float frequency, float duration) {
    if (!(frequency > 0.0f)) return;
    const std::uint64_t bits = KeyBits(frequency, duration);
    // A tone often repeats: the slots are skipped for it.
    if (bits != last_bits_) {
      last_bits_ = bits;
      const Slot& slot = slots_[SlotOf(bits)];
      last_index_ = slot.bits == bits ? slot.index : IndexOf(bits, frequency, duration);
    }
    Push(last_index_);
  }

  // The next field, by its meaning in the program's table (MeaningOf) and
  // the duration in force: the same as Add(meaning.note_hz, duration), told
  // apart from the tones already seen by the meaning's place in the table,
  // which is known before its frequency is read.
  void Add(const TokenMeaning& meaning, float duration) {
    const std::uint64_t seen = SeenMark(std::bit_cast<std::uint32_t>(duration));
    const std::size_t place = BuiltInMeanings.PlaceOf(meaning);
    if ((by_place_[place] & ~IndexBits) == seen) [[likely]] {
      Push(static_cast<std::uint16_t>(by_place_[place] & IndexBits));
      return;
    }
    if (!(meaning.note_hz > 0.0f)) return;
    Add(meaning.note_hz, duration);
    // The place past the table's is never kept: a meaning from elsewhere.
    if (place < TokenMeaningTable::Places) by_place_[place] = seen | last_index_;
  }

  // The plan of every field added; the planner is left empty.
  TonePlan Take();

 private:
  // The sequence is written through next_ up to room_end_, in the room that
  // plan_.sequence holds: its size is the room, and Take cuts it to what
  // was written.
  void Push(std::uint16_t index) {
    if (next_ == room_end_) [[unlikely]]
      Grow();
    *next_++ = index;
  }
  // Room for twice as many as were written.
  void Grow();

  // Tones by the bits of frequency and duration: the one place that tells
  // tones apart. No tone has the bits 0 (its frequency is above 0).
  static std::uint64_t KeyBits(float frequency, float duration) {
    return (std::uint64_t{std::bit_cast<std::uint32_t>(frequency)} << 32) |
           std::bit_cast<std::uint32_t>(duration);
  }
  // Multiplicative hashing: the first slot to look in for `bits`, then the
  // slots after it in turn.
  static std::size_t SlotOf(std::uint64_t bits) {
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15u) >> (64 - SlotBits));
  }
  // The index of the tone of `bits`, added when new.
  std::uint16_t IndexOf(std::uint64_t bits, float frequency, float duration);

  // Every distinct tone comes from a note and a reachable duration: 62 * 8 of
  // them at most, which leave half of the slots empty.
  static constexpr unsigned SlotBits = 10;
  struct Slot {
    std::uint64_t bits = 0;  // 0: empty
    std::uint16_t index = 0;
  };

  TonePlan plan_;
  std::uint16_t* next_ = nullptr;
  std::uint16_t* room_end_ = nullptr;
  std::uint64_t last_bits_ = 0;
  std::uint16_t last_index_ = 0;
  std::vector<Slot> slots_;  // 1 << SlotBits of them; 16 KiB, not on the stack

  // The tone last numbered for each place of the table, with the duration
  // then: SeenMark(duration's bits) | index, or 0 where none was, which no
  // mark is; one more place for meanings from elsewhere, never kept.
  static constexpr std::uint64_t IndexBits = 0xFFFF;
  static constexpr std::uint64_t SeenMark(std::uint32_t duration_bits) {
    return (std::uint64_t{1} << 48) | (std::uint64_t{duration_bits} << 16);
  }
  std::vector<std::uint64_t> by_place_;
};

// One walk over the line. The sequence takes at most one byte per byte of the
// line in memory: each sounding token is at least a unit and a comma.
TonePlan PlanTones(TextView line);

// The plan of the first line of `score`, decoded from UTF-8 as the program
// decodes notes.txt, walked over the bytes (ByteLineWalk): the line is never
// held decoded.
TonePlan PlanScore(std::string_view score);

// The number of samples of the whole plan.
std::uint64_t PlanSampleCount(const TonePlan& plan);

// The size in bytes of the plan's WAV file: the header and every sample.
std::uint64_t PlanWavSize(const TonePlan& plan);

}  // namespace tonerender
