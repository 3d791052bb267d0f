#pragma once
// The one way a plan's samples are taken from the tone cache: the runs in
// score order, each as soon as it is rendered, while the cache renders the
// later ones in order of first use.

#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/tone_cache.h"
#include "render/tone_plan.h"

namespace tonerender {

// Calls take(run, first_use) once per sounding token of `plan`, in order, with
// the samples of its tone from `cache` (made of plan.tones and, as its takes,
// plan.sequence); first_use is true the first time a tone comes, when it has
// just become ready. Before waiting for a tone that is not rendered yet, and
// before a take that begins a round of the cache's shared memory
// (ToneCache::BeginsRound), calls before_wait(), so that what is held can go
// out meanwhile, and before the cache may render over it. Stops early once
// take returns false.
//
// A run may be held, unread, only until before_wait returns: the cache may
// then render over it (tone_cache.h), and before_wait comes before every call
// that renders. The runs taken since the last before_wait stay as they are
// while the cache stands.
template <typename BeforeWaitFn, typename TakeFn>
void TakeRuns(const TonePlan& plan, ToneCache& cache, BeforeWaitFn&& before_wait, TakeFn&& take) {
  // The plan numbers its tones in order of first use: a tone is new exactly
  // when its index is the next one not seen yet.
  std::size_t unseen = 0;
  for (const std::uint16_t index : plan.sequence) {
    if (!cache.Ready(index) || cache.BeginsRound(index)) before_wait();
    const bool first_use = index == unseen;
    if (first_use) ++unseen;
    if (!take(cache.Samples(index), first_use)) return;
  }
}

}  // namespace tonerender
