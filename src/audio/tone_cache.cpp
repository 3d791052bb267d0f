#include "audio/tone_cache.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

#include "audio/tone.h"
#include "audio/tone_group.h"

namespace tonerender {
namespace {

// Envelope factors are computed in pieces of this many, so that the long
// envelopes are shared out over threads too.
constexpr std::size_t EnvelopeChunk = 1 << 14;

// Helper threads: none for a score with less work than WorkForAnyHelper
// samples (envelope factors and group steps, each 10-20 ns), else one for
// every SamplesPerHelper. A thread costs 150-400 us to start here, about what
// a short tune takes on the calling thread alone (ode-to-joy: 1.5 * 10^5
// samples of work); a large score gains from every core (gamut, 1.7 * 10^6:
// 39 against 44 ms with 14 threads in place of 4).
constexpr std::size_t WorkForAnyHelper = 1 << 19;
constexpr std::size_t SamplesPerHelper = 1 << 17;

}  // namespace

unsigned DefaultThreadCount() {
#if defined(__EMSCRIPTEN__)
  return 1;  // a WebAssembly build without threads: everything on the calling thread
#else
  // The processors this process may run on: a run pinned to one core (taskset,
  // a container's cpuset) gains nothing from more threads.
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
#endif
}

ToneCache::ToneCache(std::span<const ToneKey> tones, unsigned threads)
    : runs_(tones.size()), task_of_tone_(tones.size(), 0), ready_(tones.size()) {
  // The tones that need a lane, by duration, longest first.
  std::vector<std::size_t> laned;
  for (std::size_t index = 0; index < tones.size(); ++index) {
    const ToneKey tone = tones[index];
    const float n = NoteLength(tone.duration);
    if (!(tone.frequency > 0.0f)) {
      ready_[index].store(true, std::memory_order_relaxed);
      continue;
    }
    if (!(n > 0.0f)) {
      // A zero-length note is a single NaN pass: not worth a lane.
      const std::vector<std::int16_t> samples = RenderToneSamples(tone.frequency, tone.duration);
      runs_[index] = UninitializedArray<std::int16_t>(samples.size());
      std::copy(samples.begin(), samples.end(), runs_[index].data());
      ready_[index].store(true, std::memory_order_relaxed);
      continue;
    }
    runs_[index] = UninitializedArray<std::int16_t>(static_cast<std::size_t>(LastSampleIndex(n) + 1));
    laned.push_back(index);
  }
  std::stable_sort(laned.begin(), laned.end(),
                   [&](std::size_t a, std::size_t b) { return tones[a].duration > tones[b].duration; });

  // With helpers, half-full groups: twice as many groups to share out, and the
  // first ones ready sooner (gamut on 15 cores: 30 ms down to 26 ms). Alone,
  // full groups: more chains side by side hide more of each step's latency.
  const std::size_t width = threads > 1 ? ToneGroupWidth / 2 : ToneGroupWidth;
  std::vector<std::size_t> envelope_of_group;
  for (std::size_t begin = 0, end = 0; begin < laned.size(); begin = end) {
    // laned[begin, end): the tones of one duration, in order of first use.
    const float duration = tones[laned[begin]].duration;
    while (end < laned.size() && tones[laned[end]].duration == duration) ++end;
    const float n = NoteLength(duration);
    UninitializedArray<double>& envelope =
        envelopes_.emplace_back(static_cast<std::size_t>(LastSampleIndex(n) + 1));
    const std::size_t first_piece = pieces_.size();
    for (std::size_t first = 0; first < envelope.size(); first += EnvelopeChunk) {
      const std::size_t count = std::min(EnvelopeChunk, envelope.size() - first);
      pieces_.push_back({n, first, envelope.span().subspan(first, count)});
    }
    for (std::size_t group_begin = begin; group_begin < end; group_begin += width) {
      GroupTask& group = groups_.emplace_back();
      envelope_of_group.push_back(envelopes_.size() - 1);
      group.first_piece = first_piece;
      group.piece_count = pieces_.size() - first_piece;
      for (std::size_t i = group_begin; i < std::min(end, group_begin + width); ++i) {
        group.frequencies.push_back(tones[laned[i]].frequency);
        group.tones.push_back(laned[i]);
        group.outputs.push_back(runs_[laned[i]].data());
      }
    }
  }

  // Groups in order of first use, each right behind the envelope pieces of its
  // duration that no earlier group brought in: the writer needs them in about
  // this order, and the pieces before a group are done before it needs them.
  std::vector<std::size_t> by_use(groups_.size());
  for (std::size_t g = 0; g < by_use.size(); ++g) by_use[g] = g;
  std::stable_sort(by_use.begin(), by_use.end(),
                   [&](std::size_t a, std::size_t b) { return groups_[a].tones[0] < groups_[b].tones[0]; });
  order_.reserve(pieces_.size() + groups_.size());
  std::vector<bool> envelope_planned(envelopes_.size(), false);
  for (const std::size_t g : by_use) {
    const GroupTask& group = groups_[g];
    if (!envelope_planned[envelope_of_group[g]]) {
      envelope_planned[envelope_of_group[g]] = true;
      for (std::size_t p = group.first_piece; p < group.first_piece + group.piece_count; ++p)
        order_.push_back(p);
    }
    for (const std::size_t tone : group.tones) task_of_tone_[tone] = order_.size();
    order_.push_back(pieces_.size() + g);
  }
  piece_ready_ = std::vector<std::atomic<bool>>(pieces_.size());

  std::size_t work = 0;
  for (const EnvelopePiece& piece : pieces_) work += piece.factors.size();
  for (std::size_t g = 0; g < groups_.size(); ++g) work += envelopes_[envelope_of_group[g]].size();
  const std::size_t wanted =
      work < WorkForAnyHelper ? 1
                              : std::min<std::size_t>({threads, 1 + work / SamplesPerHelper, order_.size()});
  helpers_.reserve(wanted);
  for (std::size_t t = 1; t < wanted; ++t) {
    try {
      // The tasks allocate nothing and throw nothing: every buffer is in place.
      helpers_.emplace_back([this]() noexcept {
        while (!stopping_.load(std::memory_order_relaxed) && RunNextTask()) {
        }
      });
    } catch (const std::system_error&) {
      break;  // fewer threads: Samples takes the rest on the calling thread
    } catch (const std::bad_alloc&) {
      break;
    }
  }
}

ToneCache::~ToneCache() {
  stopping_.store(true, std::memory_order_relaxed);
  helpers_.clear();  // joins
}

bool ToneCache::RunNextTask() {
  const std::size_t position = next_.fetch_add(1, std::memory_order_relaxed);
  if (position >= order_.size()) return false;
  RunTask(order_[position]);
  return true;
}

void ToneCache::RunTask(std::size_t task) {
  if (task < pieces_.size()) {
    const EnvelopePiece& piece = pieces_[task];
    FillEnvelope(piece.note_length, static_cast<std::int64_t>(piece.first), piece.factors);
    piece_ready_[task].store(true, std::memory_order_release);
    piece_ready_[task].notify_all();
    return;
  }
  const GroupTask& group = groups_[task - pieces_.size()];
  ToneGroup tones(group.frequencies);
  for (std::size_t p = group.first_piece; p < group.first_piece + group.piece_count; ++p) {
    piece_ready_[p].wait(false, std::memory_order_acquire);
    tones.Render(pieces_[p].factors, pieces_[p].first, group.outputs);
  }
  for (const std::size_t tone : group.tones) {
    ready_[tone].store(true, std::memory_order_release);
    ready_[tone].notify_all();
  }
}

std::span<const std::int16_t> ToneCache::Samples(std::size_t index) {
  // Whatever comes before the tone's group and no helper has claimed is work
  // the tone waits for: do it here rather than wait for a helper to get to it.
  while (!Ready(index) && next_.load(std::memory_order_relaxed) <= task_of_tone_[index] && RunNextTask()) {
  }
  ready_[index].wait(false, std::memory_order_acquire);
  return runs_[index].span();
}

}  // namespace tonerender
