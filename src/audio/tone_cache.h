#pragma once
// Every distinct tone of a score rendered once, ahead of writing.
//
// RenderTone keeps nothing between tokens, so a tone is wholly given by its
// frequency and duration, and the tables admit only 62 x 8 such pairs. The
// cache renders each pair a score asks for once, spreading the work over
// threads, and hands out the samples as often as the score repeats the pair.

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "memory/uninitialized_array.h"

namespace tonerender {

struct ToneKey {
  float frequency;  // a NoteTable value
  float duration;   // seconds
  friend bool operator==(const ToneKey&, const ToneKey&) = default;
};

// The processors this process may run on, at least 1.
unsigned DefaultThreadCount();

class ToneCache {
 public:
  // Renders each distinct key of `keys` once, on up to `threads` threads; keys
  // may repeat. Each run equals RenderToneSamples(frequency, duration).
  ToneCache(std::span<const ToneKey> keys, unsigned threads);

  // The samples of a key given to the constructor; empty for any other.
  std::span<const std::int16_t> Samples(ToneKey key) const;

  // The samples of keys[index] as given to the constructor.
  std::span<const std::int16_t> Samples(std::size_t index) const { return by_index_[index]->span(); }

  // The number of distinct keys.
  std::size_t size() const { return runs_.size(); }

 private:
  static std::uint64_t Bits(ToneKey key);
  std::unordered_map<std::uint64_t, UninitializedArray<std::int16_t>> runs_;
  std::vector<const UninitializedArray<std::int16_t>*> by_index_;  // into runs_, whose nodes never move
};

}  // namespace tonerender
