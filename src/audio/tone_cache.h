#pragma once
// The tones of a score, rendered on threads while the writer takes them.
//
// Every tone handed over is rendered: the score's plan (render/tone_plan.h)
// hands over each distinct tone once, in order of first use, and the writer
// then takes a tone's samples by its position as often as the score repeats
// it. Tones are rendered in about that order, so that writing can start on the
// first ones while later ones are still being rendered.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "audio/tone.h"
#include "memory/uninitialized_array.h"

namespace tonerender {

// The processors this process may run on, at least 1.
unsigned DefaultThreadCount();

class ToneCache {
 public:
  // Allocates every run and every envelope that `tones` needs (so that memory
  // running short shows here, before anything is written), then starts
  // rendering on up to threads - 1 helper threads; with fewer (none started,
  // or too little work to repay one), Samples renders on the calling thread.
  // Each run equals RenderToneSamples(frequency, duration), and is empty unless
  // frequency > 0.
  ToneCache(std::span<const ToneKey> tones, unsigned threads);
  ToneCache(const ToneCache&) = delete;
  ToneCache& operator=(const ToneCache&) = delete;
  // Stops the helpers after the tasks they hold and joins them: nothing is
  // written into the runs once they are freed.
  ~ToneCache();

  // True once the samples of tones[index] are rendered.
  bool Ready(std::size_t index) const { return ready_[index].load(std::memory_order_acquire); }

  // The samples of tones[index] as given to the constructor, once rendered:
  // renders on the calling thread whatever no helper has taken yet up to that
  // tone, then waits for the rest.
  std::span<const std::int16_t> Samples(std::size_t index);

  // The number of tones given to the constructor.
  std::size_t size() const { return runs_.size(); }

  // The helper threads started.
  std::size_t helpers() const { return helpers_.size(); }

 private:
  struct EnvelopePiece {
    float note_length;
    std::size_t first;
    std::span<double> factors;
  };
  struct GroupTask {
    std::vector<float> frequencies;
    std::vector<std::size_t> tones;  // positions in `tones`, one per frequency
    std::vector<std::int16_t*> outputs;
    std::size_t first_piece = 0;  // the envelope pieces of the group's duration, in order
    std::size_t piece_count = 0;
  };

  // Claims the next task and runs it; false when every task is claimed.
  bool RunNextTask();
  void RunTask(std::size_t task);

  std::vector<UninitializedArray<std::int16_t>> runs_;  // by position in `tones`
  std::vector<UninitializedArray<double>> envelopes_;   // one per duration
  std::vector<EnvelopePiece> pieces_;
  std::vector<GroupTask> groups_;
  // Tasks in the order they are claimed: below pieces_.size() an envelope
  // piece, else group task - pieces_.size(). Each group comes after all of its
  // pieces, so a group is only claimed once every piece it waits for has been
  // claimed by a thread that never waits: the waits always end.
  std::vector<std::size_t> order_;
  std::vector<std::size_t> task_of_tone_;  // the position in order_ of the tone's group
  std::vector<std::atomic<bool>> piece_ready_;
  std::vector<std::atomic<bool>> ready_;  // by position in `tones`
  std::atomic<std::size_t> next_{0};      // the next position in order_ to claim
  std::atomic<bool> stopping_{false};
  std::vector<std::jthread> helpers_;  // last: joined before anything else goes
};

}  // namespace tonerender
