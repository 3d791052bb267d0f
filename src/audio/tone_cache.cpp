#include "audio/tone_cache.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <map>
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

std::uint64_t ToneCache::Bits(ToneKey key) {
  return (std::uint64_t{std::bit_cast<std::uint32_t>(key.frequency)} << 32) |
         std::bit_cast<std::uint32_t>(key.duration);
}

ToneCache::ToneCache(std::span<const ToneKey> keys, unsigned threads) {
  // Distinct frequencies by duration, in a fixed order.
  std::map<std::uint32_t, std::vector<float>> by_duration;
  by_index_.reserve(keys.size());
  for (const ToneKey key : keys) {
    auto [run, added] = runs_.try_emplace(Bits(key));
    by_index_.push_back(&run->second);
    if (!added) continue;
    const float n = NoteLength(key.duration);
    if (!(key.frequency > 0.0f)) continue;
    if (!(n > 0.0f)) {
      // A zero-length note is a single NaN pass: not worth a lane.
      const std::vector<std::int16_t> samples = RenderToneSamples(key.frequency, key.duration);
      run->second = UninitializedArray<std::int16_t>(samples.size());
      std::copy(samples.begin(), samples.end(), run->second.data());
      continue;
    }
    run->second = UninitializedArray<std::int16_t>(static_cast<std::size_t>(LastSampleIndex(n) + 1));
    by_duration[std::bit_cast<std::uint32_t>(key.duration)].push_back(key.frequency);
  }

  std::vector<UninitializedArray<double>> envelopes;
  std::vector<EnvelopePiece> pieces;
  std::vector<GroupTask> groups;
  envelopes.reserve(by_duration.size());
  // Longest durations first: their envelopes are ready first for the longest groups.
  for (auto entry = by_duration.rbegin(); entry != by_duration.rend(); ++entry) {
    const float duration = std::bit_cast<float>(entry->first);
    const std::vector<float>& frequencies = entry->second;
    const float n = NoteLength(duration);
    UninitializedArray<double>& envelope =
        envelopes.emplace_back(static_cast<std::size_t>(LastSampleIndex(n) + 1));
    const std::size_t first_piece = pieces.size();
    for (std::size_t first = 0; first < envelope.size(); first += EnvelopeChunk) {
      const std::size_t count = std::min(EnvelopeChunk, envelope.size() - first);
      pieces.push_back({n, first, envelope.span().subspan(first, count)});
    }
    for (std::size_t begin = 0; begin < frequencies.size(); begin += ToneGroupWidth) {
      GroupTask& group = groups.emplace_back();
      group.first_piece = first_piece;
      group.piece_count = pieces.size() - first_piece;
      group.samples = envelope.size();
      const std::size_t end = std::min(frequencies.size(), begin + ToneGroupWidth);
      for (std::size_t i = begin; i < end; ++i) {
        group.frequencies.push_back(frequencies[i]);
        group.outputs.push_back(runs_.at(Bits({frequencies[i], duration})).data());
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

std::span<const std::int16_t> ToneCache::Samples(ToneKey key) const {
  const auto found = runs_.find(Bits(key));
  if (found == runs_.end()) return {};
  return found->second.span();
}

}  // namespace tonerender
