#pragma once
// The one way a plan's samples are taken from the tone cache: the runs in
// score order, each as soon as it is rendered, while the cache renders the
// later ones in order of first use.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "audio/tone_cache.h"
#include "render/tone_plan.h"

namespace tonerender {

// A tone taken again whose run is shorter than this is joined to its
// neighbours: handing a run to a sink costs a few calls through the sinks
// in front of the writer, more than copying a run this short. Only notes of
// length 0 (one sample) have such runs: the shortest other note has 2757
// samples.
inline constexpr std::size_t JoinedRunBelow = 512;
// The samples joined into one run at most: 128 KiB, a few writes' worth.
inline constexpr std::size_t JoinedRunSamples = std::size_t{1} << 16;

// Calls take(run, first_use) with the samples of every sounding token of
// `plan`, in order, from `cache` (made of plan.tones and, as its takes,
// plan.sequence). A tone's first use comes as a run of its own, first_use
// true, when it has just become ready; a tone the cache streams
// (ToneCache::Streams) comes as one such run for each stretch, every one
// first_use true (each holds samples just rendered, which a sink's progress
// counts), with before_wait before each after the first. A tone taken again
// comes as its run in the cache, first_use false, except that the short ones
// (JoinedRunBelow) of neighbouring tokens are copied one after another into a
// buffer of this walk and come joined, as one run, first_use false. Before
// waiting for a tone that is not rendered yet, before a take that begins a
// round of the cache's shared memory (ToneCache::BeginsRound), before the
// buffer is written over and, when a joined run was taken since the last
// call, before returning, calls before_wait(), so that what is held can go
// out, and before the cache may render over it. Stops early once take
// returns false.
//
// A run may be held, unread, only until before_wait returns: the cache may
// then render over it (tone_cache.h), and before_wait comes before every call
// that renders. The runs of the cache taken since the last before_wait stay
// as they are while the cache stands.
//
// The cache is asked for each tone once, at its first use: a tone taken again
// is taken more than once, so its run lasts as long as the cache.
template <typename BeforeWaitFn, typename TakeFn>
void TakeRuns(const TonePlan& plan, ToneCache& cache, BeforeWaitFn&& before_wait, TakeFn&& take) {
  // The plan numbers its tones in order of first use: a tone is new exactly
  // when its index is the next one not seen yet.
  std::vector<std::span<const std::int16_t>> seen;
  seen.reserve(plan.tones.size());
  // Per tone, its one sample where it has been seen and its run is one
  // sample long (the notes of length 0), else NotOneSample: the tokens of
  // such tones are copied with one look-up each, the most common case of a
  // long score of short notes.
  constexpr std::int32_t NotOneSample = INT32_MIN;
  std::vector<std::int32_t> one_sample(plan.tones.size(), NotOneSample);
  // The joined run being gathered is joined[begin, end); joined[0, begin) is
  // handed over, held perhaps, until the next before_wait. Taken when first
  // needed.
  std::vector<std::int16_t> joined;
  std::size_t begin = 0;
  std::size_t end = 0;
  const auto hand_joined = [&] {
    if (end == begin) return true;
    const std::size_t from = std::exchange(begin, end);
    return take(std::span<const std::int16_t>(joined.data() + from, end - from), false);
  };
  const auto wait = [&] {
    before_wait();
    begin = end = 0;
  };
  const std::uint16_t* token = plan.sequence.data();
  const std::uint16_t* const last = token + plan.sequence.size();
  const auto walk = [&] {
    while (token != last) {
      // The stretch of short runs taken again that the buffer has room for,
      // copied in a loop of its own: most of a long score of short notes.
      if (!joined.empty()) {
        const std::span<const std::int16_t>* const runs = seen.data();
        const std::int32_t* const samples = one_sample.data();
        const std::size_t seen_count = seen.size();
        std::int16_t* const into = joined.data();
        std::size_t at = end;
        for (; token != last; ++token) {
          const std::int32_t sample = samples[*token];
          if (sample != NotOneSample) {
            if (at == JoinedRunSamples) break;
            into[at++] = static_cast<std::int16_t>(sample);
            continue;
          }
          if (*token >= seen_count) break;
          const std::span<const std::int16_t> run = runs[*token];
          if (run.size() >= JoinedRunBelow || at + run.size() > JoinedRunSamples) break;
          // Mostly a single sample: a loop, not a call to copy memory.
          for (const std::int16_t sample : run) into[at++] = sample;
        }
        end = at;
        if (token == last) break;
      }
      const std::uint16_t index = *token++;
      if (index < seen.size()) {
        const std::span<const std::int16_t> run = seen[index];
        if (run.size() >= JoinedRunBelow) {
          if (!hand_joined() || !take(run, false)) return;
          continue;
        }
        if (end + run.size() > JoinedRunSamples) {
          if (!hand_joined()) return;
          wait();
        }
        if (joined.empty()) joined.resize(JoinedRunSamples);
        for (const std::int16_t sample : run) joined[end++] = sample;
        continue;
      }
      if (!hand_joined()) return;
      // Only a first use can begin a round: the take that began one ran its
      // tone's group, so no later take of that tone begins another.
      if (!cache.Ready(index) || cache.BeginsRound(index)) wait();
      seen.push_back(cache.Samples(index));
      if (seen.back().size() == 1) one_sample[index] = seen.back()[0];
      if (!take(seen.back(), true)) return;
      // A streamed tone is taken once: what `seen` holds of it, its first
      // stretch, is never looked up again.
      if (cache.Streams(index)) {
        while (cache.StreamLeft() > 0) {
          wait();
          if (!take(cache.NextStretch(), true)) return;
        }
      }
    }
    hand_joined();
  };
  walk();
  // The buffer goes with this call: what is held of it goes out first.
  if (begin != 0) before_wait();
}

}  // namespace tonerender
