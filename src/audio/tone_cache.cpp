#include "audio/tone_cache.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "audio/tone.h"
#include "audio/tone_group.h"

namespace tonerender {
namespace {

// Envelope factors are computed in pieces of this many, so that the long
// envelopes are shared out over threads too.
constexpr std::size_t EnvelopeChunk = 1 << 14;

// Starting a thread costs about as much as a hundred thousand samples of work
// (envelope factors or group steps, roughly alike): fewer samples per thread
// than this and the threads cost more than they save.
constexpr std::size_t SamplesPerThread = 1 << 17;

// Calls work(i) for every i below count, on the calling thread and up to
// threads - 1 more; returns when all calls have returned.
template <typename Work>
void ParallelFor(std::size_t count, unsigned threads, const Work& work) {
  std::atomic<std::size_t> next{0};
  const auto drain = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::jthread> helpers;
  const std::size_t wanted = std::min<std::size_t>(threads, count);
  for (std::size_t t = 1; t < wanted; ++t) {
    try {
      helpers.emplace_back(drain);
    } catch (const std::system_error&) {
      break;  // fewer threads: the calling thread takes the rest
    }
  }
  drain();
}

struct EnvelopePiece {
  float note_length;
  std::size_t first;
  std::span<double> factors;
};

struct GroupTask {
  std::vector<float> frequencies;
  std::size_t first_piece = 0;  // the envelope pieces of the group's duration, in order
  std::size_t piece_count = 0;
  std::size_t samples = 0;
  std::vector<std::int16_t*> outputs;
};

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

ToneCache::ToneCache(std::span<const ToneKey> tones, unsigned threads) {
  // The tones that need a lane, by duration, longest first: their envelopes
  // are ready first for the longest groups.
  std::vector<std::size_t> laned;
  runs_.resize(tones.size());
  for (std::size_t index = 0; index < tones.size(); ++index) {
    const ToneKey tone = tones[index];
    const float n = NoteLength(tone.duration);
    if (!(tone.frequency > 0.0f)) continue;
    if (!(n > 0.0f)) {
      // A zero-length note is a single NaN pass: not worth a lane.
      const std::vector<std::int16_t> samples = RenderToneSamples(tone.frequency, tone.duration);
      runs_[index] = UninitializedArray<std::int16_t>(samples.size());
      std::copy(samples.begin(), samples.end(), runs_[index].data());
      continue;
    }
    runs_[index] = UninitializedArray<std::int16_t>(static_cast<std::size_t>(LastSampleIndex(n) + 1));
    laned.push_back(index);
  }
  std::stable_sort(laned.begin(), laned.end(),
                   [&](std::size_t a, std::size_t b) { return tones[a].duration > tones[b].duration; });

  std::vector<UninitializedArray<double>> envelopes;
  std::vector<EnvelopePiece> pieces;
  std::vector<GroupTask> groups;
  for (std::size_t begin = 0, end = 0; begin < laned.size(); begin = end) {
    // laned[begin, end): the tones of one duration.
    const float duration = tones[laned[begin]].duration;
    while (end < laned.size() && tones[laned[end]].duration == duration) ++end;
    const float n = NoteLength(duration);
    UninitializedArray<double>& envelope =
        envelopes.emplace_back(static_cast<std::size_t>(LastSampleIndex(n) + 1));
    const std::size_t first_piece = pieces.size();
    for (std::size_t first = 0; first < envelope.size(); first += EnvelopeChunk) {
      const std::size_t count = std::min(EnvelopeChunk, envelope.size() - first);
      pieces.push_back({n, first, envelope.span().subspan(first, count)});
    }
    for (std::size_t group_begin = begin; group_begin < end; group_begin += ToneGroupWidth) {
      GroupTask& group = groups.emplace_back();
      group.first_piece = first_piece;
      group.piece_count = pieces.size() - first_piece;
      group.samples = envelope.size();
      for (std::size_t i = group_begin; i < std::min(end, group_begin + ToneGroupWidth); ++i) {
        group.frequencies.push_back(tones[laned[i]].frequency);
        group.outputs.push_back(runs_[laned[i]].data());
      }
    }
  }
  // Longest groups first, so that no thread is left with a long one at the end.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const GroupTask& a, const GroupTask& b) { return a.samples > b.samples; });

  // Tasks are claimed in order: every envelope piece, then every group. A group
  // follows its envelope piece by piece as the pieces are done, and it is only
  // claimed once every piece has been claimed by a thread that never waits, so
  // the waits always end.
  std::size_t work = 0;
  for (const EnvelopePiece& piece : pieces) work += piece.factors.size();
  for (const GroupTask& group : groups) work += group.samples;
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, 1 + work / SamplesPerThread));

  std::vector<std::atomic<bool>> ready(pieces.size());
  ParallelFor(pieces.size() + groups.size(), threads, [&](std::size_t task) {
    if (task < pieces.size()) {
      const EnvelopePiece& piece = pieces[task];
      FillEnvelope(piece.note_length, static_cast<std::int64_t>(piece.first), piece.factors);
      ready[task].store(true, std::memory_order_release);
      ready[task].notify_all();
      return;
    }
    const GroupTask& group = groups[task - pieces.size()];
    ToneGroup tones(group.frequencies);
    for (std::size_t p = group.first_piece; p < group.first_piece + group.piece_count; ++p) {
      ready[p].wait(false, std::memory_order_acquire);
      tones.Render(pieces[p].factors, pieces[p].first, group.outputs);
    }
  });
}

}  // namespace tonerender
