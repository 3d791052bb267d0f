#pragma once
// Where a tone cache puts the runs of the tones taken only once: in one region
// that they share over time, each at a place that no other run needs while it
// is in use. A score that plays every tone once (the gamut) then needs the
// memory of a few groups' runs in place of all of them: fewer pages for the
// kernel to zero, and runs more likely still in the processor's caches when
// the writer copies them out.
//
// Alone, the cache renders only inside Samples (and a streamed tone's
// NextStretch, below), and only when the tone asked for is not ready yet:
// that call, a round, renders the tasks up to the tone's group
// (tone_tasks.h), nothing more. The order in which Samples will be called
// (the takes) thus fixes every round before anything is rendered. A tone
// taken once is written in the round of its group and read from its take
// until the next round begins; the writer's held runs are written out
// before that round (render/plan_runs.h). Two such tones whose rounds from
// render to take overlap get places that do not.
//
// Helpers render ahead of the calling thread: a task of round r may run once
// the calling thread has begun round r - ahead. A tone's place is then in use
// from that round to the one it is taken in.
//
// Alone, a tone taken once whose group holds it alone and computes its own
// envelope needs no run at all: it can be streamed, rendered a stretch at a
// time into one small buffer as it is taken, each stretch written out before
// the next is rendered over it (tone_cache.h). Such a tone has no place in
// the region; the buffer is the cache's, apart from it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/tone.h"
#include "audio/tone_tasks.h"

namespace tonerender {

struct RecycledRuns {
  // The offset of a tone that keeps a run of its own.
  static constexpr std::size_t Kept = SIZE_MAX;
  // The offset of a tone that is streamed (above).
  static constexpr std::size_t Streamed = SIZE_MAX - 1;

  // Per tone: the first sample of its run in the region, or Kept, or
  // Streamed.
  std::vector<std::size_t> offsets;
  // Per tone: the round in which it is taken (0: before any round), for the
  // recycled ones.
  std::vector<std::size_t> taken_in;
  // Per round, from round 1: the position in ToneTasks::order up to which
  // the tasks have run when it ends.
  std::vector<std::size_t> round_ends;
  // The region's size in samples: every place rounded up as AreaSize does.
  std::size_t samples = 0;
  // The samples of the buffer that streamed tones come through: the
  // stretch, or the longest of them if shorter. 0 when none is.
  std::size_t stretch_samples = 0;

  bool Recycles(std::size_t tone) const {
    return !offsets.empty() && offsets[tone] != Kept && offsets[tone] != Streamed;
  }
  bool Streams(std::size_t tone) const { return !offsets.empty() && offsets[tone] == Streamed; }
};

// The places of the runs of `tones` (planned into `tasks`) when Samples is
// called for takes[0], takes[1], ... in turn, each task rendered at most
// `ahead` rounds before its own (0: on the calling thread alone). Tones
// taken more than once, or never, keep their own runs, as do those without a
// lane; so does every tone when `takes` is empty. With `stretch` > 0 (alone
// only: ahead 0), the tones taken once that can be streamed (above) are,
// through a buffer of at most `stretch` samples.
RecycledRuns PlanRecycledRuns(std::span<const ToneKey> tones, const ToneTasks& tasks,
                              std::span<const std::uint16_t> takes, std::size_t ahead = 0,
                              std::size_t stretch = 0);

// The round in which the task at `position` of ToneTasks::order runs when
// nothing runs ahead: the first whose end lies past it (the last round for
// a task no round needs).
std::size_t RoundOfTask(const RecycledRuns& plan, std::size_t position);

}  // namespace tonerender
