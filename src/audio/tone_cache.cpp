#include "audio/tone_cache.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>

#include "audio/tone.h"
#include "audio/tone_group.h"
#include "memory/atomic_wait.h"

namespace tonerender {
namespace {

// Helper threads: none for a score with less work than WorkForAnyHelper
// samples (envelope factors and group steps), else one for every
// SamplesPerHelper. Starting a thread costs about what a short tune takes on
// the calling thread alone (ode-to-joy: 1.5 * 10^5 samples of work); a large
// score gains from every core (gamut, 1.7 * 10^6: faster with 14 threads than
// with 4). Figures: bench/NOTES.md.
constexpr std::size_t WorkForAnyHelper = 1 << 19;
constexpr std::size_t SamplesPerHelper = 1 << 17;

// The threads that render `tasks`, the calling one among them: up to
// `threads`, as many as the work repays.
std::size_t ThreadsWanted(const ToneTasks& tasks, unsigned threads) {
  return tasks.work < WorkForAnyHelper
             ? 1
             : std::min<std::size_t>({threads, 1 + tasks.work / SamplesPerHelper, tasks.order.size()});
}

// The rounds (recycled_runs.h) that the helpers may render ahead of the
// calling thread's, for each helper: enough that none waits for the writer
// while there is work, few enough that the shared memory stays a few groups'
// (figures: bench/NOTES.md).
constexpr std::size_t RoundsAheadPerHelper = 2;

std::size_t RoundsAhead(std::size_t threads) { return RoundsAheadPerHelper * (threads - 1); }

// The shared memory of the runs taken once (recycled_runs.h), when it is
// worth it: alone always, with the tones that can be streamed streamed; with
// helpers only where it spares a quarter of those runs' memory or more.
// Sparing less, it would only hold the helpers back and cut the writes into
// more pieces (the gamut on 15 cores: 5 % slower with every run in memory of
// its own all the same; figures: bench/NOTES.md).
RecycledRuns PlanSharedRuns(std::span<const ToneKey> tones, const ToneTasks& tasks,
                            std::span<const std::uint16_t> takes, std::size_t threads, std::size_t stretch) {
  if (threads == 1) return PlanRecycledRuns(tones, tasks, takes, 0, stretch);
  RecycledRuns plan = PlanRecycledRuns(tones, tasks, takes, RoundsAhead(threads));
  std::size_t own = 0;  // the samples the same runs take, each in memory of its own
  for (std::size_t tone = 0; tone < tones.size(); ++tone) {
    if (plan.Recycles(tone)) {
      own += AreaSize::Footprint(static_cast<std::size_t>(NoteSampleCount(tones[tone].duration)) *
                                 sizeof(std::int16_t)) /
             sizeof(std::int16_t);
    }
  }
  return 4 * plan.samples <= 3 * own ? plan : RecycledRuns{};
}

}  // namespace

ToneCache::ToneCache(std::span<const ToneKey> tones, std::span<const std::uint16_t> takes, unsigned threads,
                     std::size_t stretch)
    // With helpers, half-full groups: twice as many groups to share out, and
    // the first ones ready sooner (faster for the gamut on many cores;
    // figures: bench/NOTES.md).
    // Alone, full groups: more chains side by side hide more of each step's
    // latency.
    : tasks_(PlanToneTasks(tones, threads > 1 ? ToneGroupWidth / 2 : ToneGroupWidth)),
      // Helpers render ahead of the takes, by at most ahead_ rounds.
      ahead_(RoundsAhead(ThreadsWanted(tasks_, threads))),
      recycled_(PlanSharedRuns(tones, tasks_, takes, ThreadsWanted(tasks_, threads), stretch)),
      runs_(tones.size()),
      takes_lane_(tones.size()),
      piece_ready_(tasks_.pieces.size()),
      ready_(tones.size()) {
  TakeMemory(tones);
  commit_.emplace(area_.pages());
  StartHelpers(threads);
  // Should a slice find no memory, the helpers leave without rendering and
  // are joined as the members go.
  commit_->Finish();
}

void ToneCache::TakeMemory(std::span<const ToneKey> tones) {
  // One pass for the size of the area, one to hand it out in the same order.
  const auto samples_of = [](float duration) { return static_cast<std::size_t>(NoteSampleCount(duration)); };
  AreaSize size;
  if (recycled_.samples > 0) size.Add<std::int16_t>(recycled_.samples);
  if (recycled_.stretch_samples > 0) size.Add<std::int16_t>(recycled_.stretch_samples);
  for (std::size_t index = 0; index < tones.size(); ++index) {
    if (tones[index].frequency > 0.0f && !recycled_.Recycles(index) && !recycled_.Streams(index))
      size.Add<std::int16_t>(samples_of(tones[index].duration));
  }
  for (const float duration : tasks_.envelopes) size.Add<double>(samples_of(duration));
  // Every page the helpers will write is made real before the constructor
  // returns (commit_): a memory limit that cannot hold them ends the run
  // there, before the writer has touched the output, not while the render is
  // being written.
  area_ = CommittedArea(size.bytes(), CommittedArea::Commit::ByTaker);

  const std::span<std::int16_t> shared =
      recycled_.samples > 0 ? area_.Take<std::int16_t>(recycled_.samples) : std::span<std::int16_t>();
  if (recycled_.stretch_samples > 0) stretch_ = area_.Take<std::int16_t>(recycled_.stretch_samples);
  for (std::size_t index = 0; index < tones.size(); ++index) {
    const ToneKey tone = tones[index];
    if (!(tone.frequency > 0.0f)) {
      ready_[index].store(true, std::memory_order_relaxed);
      continue;
    }
    takes_lane_[index] = TakesLane(tone);
    // A streamed tone has no run: its samples come through stretch_.
    if (recycled_.Streams(index)) continue;
    runs_[index] = recycled_.Recycles(index)
                       ? shared.subspan(recycled_.offsets[index], samples_of(tone.duration))
                       : area_.Take<std::int16_t>(samples_of(tone.duration));
    if (!TakesLane(tone)) {
      // A zero-length note is a single NaN pass: rendered here.
      const std::vector<std::int16_t> samples = RenderToneSamples(tone.frequency, tone.duration);
      std::copy_n(samples.begin(), std::min(samples.size(), runs_[index].size()), runs_[index].begin());
      ready_[index].store(true, std::memory_order_relaxed);
    }
  }
  envelopes_.reserve(tasks_.envelopes.size());
  for (const float duration : tasks_.envelopes)
    envelopes_.push_back(area_.Take<double>(samples_of(duration)));
  lanes_.reserve(tasks_.groups.size());
  for (const GroupTask& group : tasks_.groups) {
    GroupLanes& lanes = lanes_.emplace_back();
    for (const std::size_t tone : group.tones) {
      lanes.frequencies.push_back(tones[tone].frequency);
      lanes.outputs.push_back(runs_[tone].data());
    }
  }
}

void ToneCache::StartHelpers(unsigned threads) {
  const std::size_t wanted = ThreadsWanted(tasks_, threads);
  // Fewer than wanted where the system refuses one: the others commit its
  // share, and Samples renders its tasks.
  helpers_.Start(
      wanted > 1 ? wanted - 1 : 0, [](void* cache) { static_cast<ToneCache*>(cache)->RunHelper(); }, this);
  started_.store(true, std::memory_order_release);
  WakeAllWaiting(started_);
}

void ToneCache::RunHelper() noexcept {
  // A helper takes no signal: a signal that a handler catches (the stop of
  // --play) comes to the calling thread, whose wait on a device it ends.
  KeepSignalsOffThisThread();
  // Committing pages holds the lock of the process's memory map that the
  // start of a thread needs for its stack: helpers that committed at once
  // would hold up the start of the next ones, and the calling thread's wait:
  // the hour score's first byte came later than when the commit waits for
  // every helper (figures: bench/NOTES.md).
  WaitWhileEqual(started_, false, std::memory_order_acquire);
  // Pages still being committed are not written: a commit that falls back to
  // touching them (committed_pages.h) rewrites a byte of each.
  if (!commit_->Complete()) return;
  // The tasks allocate nothing and throw nothing: every buffer is in place.
  while (!stopping_.load(std::memory_order_relaxed) && RunNextTask(true)) {
  }
}

ToneCache::~ToneCache() {
  stopping_.store(true, std::memory_order_relaxed);
  // A helper held back for the calling thread's rounds goes on, and stops.
  rounds_begun_.store(SIZE_MAX, std::memory_order_release);
  WakeAllWaiting(rounds_begun_);
  helpers_.Join();
}

bool ToneCache::RunNextTask(bool helper) {
  const std::size_t position = next_.fetch_add(1, std::memory_order_relaxed);
  if (position >= tasks_.order.size()) return false;
  if (helper && !recycled_.round_ends.empty()) {
    // Not before the calling thread has begun round - ahead_: the shared
    // memory this task renders into may hold runs until then.
    const std::size_t round = RoundOfTask(recycled_, position);
    for (std::size_t begun = rounds_begun_.load(std::memory_order_acquire);
         begun != SIZE_MAX && round > begun + ahead_; begun = rounds_begun_.load(std::memory_order_acquire)) {
      WaitWhileEqual(rounds_begun_, begun, std::memory_order_acquire);
    }
    if (stopping_.load(std::memory_order_relaxed)) return false;
  }
  RunTask(tasks_.order[position]);
  return true;
}

bool ToneCache::RunNextTaskAllowed() {
  if (helpers_.size() != 1) return false;
  std::size_t position = next_.load(std::memory_order_relaxed);
  do {
    if (position >= tasks_.order.size()) return false;
    // As for a helper: not past ahead_ rounds beyond the one begun.
    if (!recycled_.round_ends.empty() && RoundOfTask(recycled_, position) > rounds_ + ahead_) return false;
  } while (!next_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed));
  RunTask(tasks_.order[position]);
  return true;
}

void ToneCache::RunTask(ToneTask task) {
  switch (task.kind) {
    case ToneTask::Kind::EnvelopePiece: {
      const EnvelopePieceTask& piece = tasks_.pieces[task.index];
      const std::span<double> factors = envelopes_[piece.envelope].subspan(piece.first, piece.count);
      if (!CopyFromLongerEnvelope(piece, factors)) {
        FillEnvelope(NoteLength(tasks_.envelopes[piece.envelope]), static_cast<std::int64_t>(piece.first),
                     factors);
      }
      piece_ready_[task.index].store(true, std::memory_order_release);
      WakeAllWaiting(piece_ready_[task.index]);
      return;
    }
    case ToneTask::Kind::Group: {
      const GroupTask& group = tasks_.groups[task.index];
      // A streamed tone's group renders in its takes, stretch by stretch.
      if (recycled_.Streams(group.tones[0])) return;
      const GroupLanes& lanes = lanes_[task.index];
      ToneGroup tones(lanes.frequencies);
      if (!group.envelope) {
        tones.RenderComputingEnvelope(NoteLength(group.duration), 0,
                                      static_cast<std::size_t>(NoteSampleCount(group.duration)),
                                      lanes.outputs);
      }
      for (std::size_t p = group.first_piece; p < group.first_piece + group.piece_count; ++p) {
        WaitWhileEqual(piece_ready_[p], false, std::memory_order_acquire);
        const EnvelopePieceTask& piece = tasks_.pieces[p];
        tones.Render(envelopes_[piece.envelope].subspan(piece.first, piece.count), piece.first,
                     lanes.outputs);
      }
      for (const std::size_t tone : group.tones) {
        ready_[tone].store(true, std::memory_order_release);
        WakeAllWaiting(ready_[tone]);
      }
      return;
    }
  }
}

bool ToneCache::CopyFromLongerEnvelope(const EnvelopePieceTask& piece, std::span<double> factors) const {
  const std::optional<EnvelopeSubsample>& source = tasks_.subsamples[piece.envelope];
  if (!source) return false;
  const std::size_t first = piece.first * source->step;
  const std::size_t last = (piece.first + piece.count - 1) * source->step;
  // Only pieces already done: waiting here could wait for this very thread.
  for (std::size_t p = first / EnvelopeChunk; p <= last / EnvelopeChunk; ++p) {
    if (!piece_ready_[source->first_piece + p].load(std::memory_order_acquire)) return false;
  }
  const std::span<const double> longer = envelopes_[source->envelope];
  for (std::size_t i = 0; i < factors.size(); ++i) factors[i] = longer[first + i * source->step];
  return true;
}

bool ToneCache::BeginsRound(std::size_t index) const {
  return !recycled_.round_ends.empty() && takes_lane_[index] && tasks_.task_of_tone[index] >= planned_next_;
}

std::span<const std::int16_t> ToneCache::Samples(std::size_t index) {
  if (BeginsRound(index)) {
    // The round the plan gave this take: the helpers may now render up to
    // ahead_ rounds past it.
    planned_next_ = tasks_.task_of_tone[index] + 1;
    rounds_begun_.store(++rounds_, std::memory_order_release);
    if (!helpers_.empty()) WakeAllWaiting(rounds_begun_);
  }
  // Whatever comes before the tone's group and no helper has claimed is work
  // the tone waits for: do it here rather than wait for a helper to get to it.
  while (!Ready(index) && next_.load(std::memory_order_relaxed) <= tasks_.task_of_tone[index] &&
         RunNextTask()) {
  }
  if (recycled_.Streams(index)) {
    // Only alone: no helper renders, and the group's task, passed over
    // above, is this.
    assert(helpers_.empty() && !Ready(index));
    const ToneTask task = tasks_.order[tasks_.task_of_tone[index]];
    streaming_.emplace(lanes_[task.index].frequencies);
    streaming_tone_ = index;
    streamed_ = 0;
    stream_end_ = static_cast<std::size_t>(NoteSampleCount(tasks_.groups[task.index].duration));
    return NextStretch();
  }
  // With one helper, the wait for the tone's group, which the helper holds,
  // is spent on the next tasks it has not claimed, as far as the shared
  // memory allows, rather than asleep: the two threads' rendering takes
  // longer than the writes, and the calling thread otherwise slept for half
  // of it. With more, their rendering keeps ahead of the writes, and a task
  // taken here only holds up the next write (figures: bench/NOTES.md).
  while (!Ready(index) && RunNextTaskAllowed()) {
  }
  WaitWhileEqual(ready_[index], false, std::memory_order_acquire);
  // Shared memory holds what was planned only while the calls follow the
  // takes: every round ends where planned, and a recycled tone is taken in
  // the round planned for it.
  assert(recycled_.round_ends.empty() || !helpers_.empty() ||
         (rounds_ <= recycled_.round_ends.size() &&
          (rounds_ == 0 || next_ == recycled_.round_ends[rounds_ - 1])));
  assert(!recycled_.Recycles(index) || recycled_.taken_in[index] == rounds_);
  return runs_[index];
}

std::size_t ToneCache::StreamLeft() const { return streaming_ ? stream_end_ - streamed_ : 0; }

std::span<const std::int16_t> ToneCache::NextStretch() {
  assert(StreamLeft() > 0);
  const std::size_t count = std::min(stretch_.size(), StreamLeft());
  std::int16_t* const output = stretch_.data();
  const GroupTask& group = tasks_.groups[tasks_.order[tasks_.task_of_tone[streaming_tone_]].index];
  streaming_->RenderComputingEnvelope(NoteLength(group.duration), streamed_, count, std::span(&output, 1),
                                      streamed_);
  streamed_ += count;
  if (streamed_ == stream_end_) {
    ready_[streaming_tone_].store(true, std::memory_order_relaxed);
    streaming_.reset();
  }
  return stretch_.first(count);
}

}  // namespace tonerender
