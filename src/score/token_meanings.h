#pragma once
// Token meanings remembered across a score: a score repeats a handful of short
// tokens millions of times, and working out a meaning takes two list scans and
// a table lookup.

#include <array>
#include <cstdint>

#include "score/control_tokens.h"
#include "score/tables.h"
#include "score/text.h"

namespace tonerender {

class TokenMeanings {
 public:
  // `tables` must outlive this; only its fixed parts (the note table) are read.
  explicit TokenMeanings(const Tables& tables) : tables_(tables) {}

  // MeaningOf(tables, token), remembered for tokens of up to three units (every
  // note name and every token that triggers a step is that short); longer
  // tokens are worked out afresh.
  TokenMeaning Of(TextView token) {
    if (token.size() > MaxRemembered) return MeaningOf(tables_, token);
    std::uint64_t packed = std::uint64_t{token.size()} << 48;
    for (std::size_t i = 0; i < token.size(); ++i) packed |= std::uint64_t{token[i]} << (16 * i);
    Slot& slot = slots_[(packed * 0x9E3779B97F4A7C15u) >> (64 - SlotBits)];
    if (!slot.filled || slot.packed != packed) slot = {packed, true, MeaningOf(tables_, token)};
    return slot.meaning;
  }

 private:
  static constexpr std::size_t MaxRemembered = 3;  // 3 units of 16 bits and the length fit in 64 bits
  static constexpr unsigned SlotBits = 10;

  struct Slot {
    std::uint64_t packed = 0;
    bool filled = false;
    TokenMeaning meaning{};
  };

  const Tables& tables_;
  std::array<Slot, std::size_t{1} << SlotBits> slots_{};
};

}  // namespace tonerender
