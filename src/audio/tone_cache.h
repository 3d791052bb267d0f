#pragma once
// The tones of a score, rendered on threads while the writer takes them.
//
// Every tone handed over is rendered: the score's plan (render/tone_plan.h)
// hands over each distinct tone once, in order of first use, and the writer
// then takes a tone's samples by its position as often as the score repeats
// it. Tones are rendered in about that order, so that writing can start on the
// first ones while later ones are still being rendered.
//
// How long a run lasts: the run of a tone taken only once (by the takes given
// to the constructor) may lie in memory that later tones reuse
// (recycled_runs.h). It holds the tone from the Samples call that returns it
// until Samples is next called for a tone that is not Ready: read it, or
// write it out, before that call. Every other run lasts as long as the cache.
//
// A tone streamed (Streams: alone, taken once, its group that tone alone and
// computing its own envelope) has no run of its whole length: Samples returns
// its first stretch, NextStretch each next one, rendered over the one before
// in one small buffer. A stretch holds until NextStretch or Samples is next
// called: write it out before.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/helper_threads.h"
#include "audio/recycled_runs.h"
#include "audio/tone.h"
#include "audio/tone_group.h"
#include "audio/tone_tasks.h"
#include "memory/committed_area.h"
#include "memory/sliced_commit.h"

namespace tonerender {

// The processors this process may run on, at least 1 (thread_count_posix.cpp,
// thread_count_windows.cpp).
unsigned DefaultThreadCount();

// Blocks every signal on the calling thread, a helper: a signal that a
// handler catches then comes to a thread that waits on something it should
// stop (the sound device of --play). Windows has no such signals: nothing.
void KeepSignalsOffThisThread();

// The stretch a streamed tone comes in (recycled_runs.h), in samples: 96
// KiB. Streaming spares the pages of the tone's run (their commit and unmap,
// about 2 us a page here) and pays a gathered write of its own for each
// stretch (about 11 us a call onto a fresh file): the balance is best near
// 90 KiB. Measured on the one note (176,401 samples), interleaved medians
// against its whole run: 8192 samples 0.03-0.05 ms faster, 16384
// 0.06-0.13, 32768 0.08-0.20, 49152 0.09-0.11, 65536 0.08-0.10, 98304 0.03
// (figures: bench/NOTES.md).
inline constexpr std::size_t StreamStretchSamples = 49152;

class ToneCache {
 public:
  // Plans the work (PlanToneTasks), takes one area for every run and every
  // envelope that `tones` needs (CommittedArea) and starts up to threads - 1
  // helper threads, as many as the work repays; with fewer (none started, or
  // too little work to repay one), Samples renders on the calling thread.
  // The helpers block every signal: a caught one comes to the calling thread.
  // Returns only once every page of the area is committed, the helpers and
  // the calling thread sharing the commit (SlicedCommit): memory running
  // short shows here, before anything is written, as std::bad_alloc (from
  // whichever thread met it) or a kill by a memory limit. Each run equals
  // RenderToneSamples(frequency, duration), and is empty unless frequency > 0.
  //
  // `takes` (read here only) is the order in which the tones will be taken,
  // by position in `tones` (TonePlan::sequence), and Samples must then be
  // called in that order, or stop early; a call for a tone taken before may
  // be left out, since the run of a tone taken more than once is kept
  // (render/plan_runs.h keeps the run of each tone's first use and takes it
  // again). The runs of the tones it takes once share one region, group
  // after group (recycled_runs.h): the area holds the most of them in use at
  // once in place of every one. Helpers then render at most a few rounds
  // ahead of the calling thread's takes. Alone, the tones that can be
  // streamed (recycled_runs.h) come in stretches of `stretch` samples
  // (0: none is streamed).
  ToneCache(std::span<const ToneKey> tones, std::span<const std::uint16_t> takes, unsigned threads,
            std::size_t stretch = StreamStretchSamples);
  // Every run kept as long as the cache: Samples in any order, as often as
  // wanted.
  ToneCache(std::span<const ToneKey> tones, unsigned threads) : ToneCache(tones, {}, threads) {}
  ToneCache(const ToneCache&) = delete;
  ToneCache& operator=(const ToneCache&) = delete;
  // Stops the helpers after the tasks they hold and joins them: nothing is
  // written into the runs once their area is given back.
  ~ToneCache();

  // True once the samples of tones[index] are rendered.
  bool Ready(std::size_t index) const { return ready_[index].load(std::memory_order_acquire); }

  // True when Samples(index), the next take, begins a round of the shared
  // memory (recycled_runs.h): from then on, runs taken before may be
  // rendered over, ready or not. False without takes.
  bool BeginsRound(std::size_t index) const;

  // The samples of tones[index] as given to the constructor, once rendered:
  // renders on the calling thread whatever no helper has taken yet up to that
  // tone, then, with one helper, while it renders the rest, the next tasks
  // it has not taken that the shared memory allows; then waits. The run of a
  // tone taken once holds it only until Samples is next called for a tone
  // that is not Ready or that BeginsRound (above). For a tone that Streams,
  // its first stretch: its other samples come from NextStretch, which must be
  // called for each before Samples is called again, and the tone is Ready
  // once they have.
  std::span<const std::int16_t> Samples(std::size_t index);

  // True when tones[index] comes a stretch at a time (above). Never with
  // helpers, nor without takes.
  bool Streams(std::size_t index) const { return recycled_.Streams(index); }

  // The samples of the tone being streamed that have not come yet: 0 once
  // every one has, or when none is being streamed.
  std::size_t StreamLeft() const;

  // The streamed tone's next stretch, rendered on the calling thread over
  // the one before (StreamLeft() > 0): at most `stretch` samples.
  std::span<const std::int16_t> NextStretch();

  // The number of tones given to the constructor.
  std::size_t size() const { return runs_.size(); }

  // The helper threads started.
  std::size_t helpers() const { return helpers_.size(); }

  // The bytes of the one area of every run and envelope.
  std::size_t area_bytes() const { return area_.size(); }

 private:
  // The memory of every run and envelope, and the lanes of every group; the
  // tones without a lane are done here.
  void TakeMemory(std::span<const ToneKey> tones);
  // Up to threads - 1 helpers, as many as the work repays. Each commits its
  // share of the area once every helper is started, and renders once the
  // whole area is committed.
  void StartHelpers(unsigned threads);
  void RunHelper() noexcept;

  // Claims the next task and runs it; false when every task is claimed. A
  // helper's task waits first for the round it may render in.
  bool RunNextTask(bool helper = false);
  // On the calling thread, with one helper: claims the next task and runs it
  // where its round may run now, without waiting; false, and nothing
  // claimed, otherwise.
  bool RunNextTaskAllowed();
  void RunTask(ToneTask task);
  // Fills a piece from a longer envelope (ToneTasks::subsamples) when every
  // piece of it that the copy reads is done; false, and nothing filled,
  // otherwise.
  bool CopyFromLongerEnvelope(const EnvelopePieceTask& piece, std::span<double> factors) const;

  // The frequencies and the runs of one group's lanes.
  struct GroupLanes {
    std::vector<float> frequencies;
    std::vector<std::int16_t*> outputs;
  };

  ToneTasks tasks_;
  std::size_t ahead_;                         // rounds the helpers may render ahead of the takes
  RecycledRuns recycled_;                     // empty without takes
  std::size_t rounds_ = 0;                    // the rounds of recycled_ played so far
  std::size_t planned_next_ = 0;              // the end of the last round begun, in tasks_.order
  std::atomic<std::size_t> rounds_begun_{0};  // rounds_ for the helpers; SIZE_MAX once stopping
  CommittedArea area_;                  // the runs that share memory, every other run, then every envelope
  std::optional<SlicedCommit> commit_;  // of area_'s pages
  std::vector<std::span<std::int16_t>> runs_;   // by position in `tones`, in area_
  std::vector<bool> takes_lane_;                // by position in `tones`
  std::vector<std::span<double>> envelopes_;    // as tasks_.envelopes, in area_
  std::vector<GroupLanes> lanes_;               // as tasks_.groups
  std::vector<std::atomic<bool>> piece_ready_;  // as tasks_.pieces
  std::vector<std::atomic<bool>> ready_;        // by position in `tones`
  std::span<std::int16_t> stretch_;             // in area_, what streamed tones come through
  std::optional<ToneGroup> streaming_;          // the streamed tone's chain between stretches
  std::size_t streaming_tone_ = 0;              // its position in `tones`
  std::size_t streamed_ = 0;                    // its samples rendered so far
  std::size_t stream_end_ = 0;                  // all of its samples
  std::atomic<std::size_t> next_{0};            // the next position in tasks_.order to claim
  std::atomic<bool> stopping_{false};
  std::atomic<bool> started_{false};  // true once StartHelpers has started every helper it could
  HelperThreads helpers_;             // last: joined before anything else goes
};

}  // namespace tonerender
