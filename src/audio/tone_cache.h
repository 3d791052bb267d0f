#pragma once
// The tones of a score rendered ahead of writing, spread over threads.
//
// Every tone handed over is rendered: the score's plan (app/tone_plan.h)
// hands over each distinct tone once, and the writer then takes a tone's
// samples by its position as often as the score repeats it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/tone.h"
#include "memory/uninitialized_array.h"

namespace tonerender {

// The processors this process may run on, at least 1.
unsigned DefaultThreadCount();

class ToneCache {
 public:
  // Renders every tone of `tones` on up to `threads` threads. Each run equals
  // RenderToneSamples(frequency, duration), and is empty unless frequency > 0.
  ToneCache(std::span<const ToneKey> tones, unsigned threads);

  // The samples of tones[index] as given to the constructor.
  std::span<const std::int16_t> Samples(std::size_t index) const { return runs_[index].span(); }

  // The number of tones given to the constructor.
  std::size_t size() const { return runs_.size(); }

 private:
  std::vector<UninitializedArray<std::int16_t>> runs_;  // by position in `tones`
};

}  // namespace tonerender
