#include "audio/tone_cache.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <map>
#include <system_error>
#include <thread>

#include "audio/tone.h"
#include "audio/tone_batch.h"

namespace tonerender {
namespace {

// Envelope factors are computed in pieces of this many, so that the long
// envelopes are shared out over threads too.
constexpr std::size_t EnvelopeChunk = 1 << 14;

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

struct ToneGroup {
  std::vector<float> frequencies;
  std::span<const double> envelope;
  std::vector<std::int16_t*> outputs;
};

}  // namespace

unsigned DefaultThreadCount() { return std::max(1u, std::thread::hardware_concurrency()); }

std::uint64_t ToneCache::Bits(ToneKey key) {
  return (std::uint64_t{std::bit_cast<std::uint32_t>(key.frequency)} << 32) |
         std::bit_cast<std::uint32_t>(key.duration);
}

ToneCache::ToneCache(std::span<const ToneKey> keys, unsigned threads) {
  // Distinct frequencies by duration, in a fixed order.
  std::map<std::uint32_t, std::vector<float>> by_duration;
  for (const ToneKey key : keys) {
    auto [run, added] = runs_.try_emplace(Bits(key));
    if (!added) continue;
    const float n = NoteLength(key.duration);
    if (!(key.frequency > 0.0f)) continue;
    if (!(n > 0.0f)) {
      // A zero-length note is a single NaN pass: not worth a lane.
      run->second = RenderToneSamples(key.frequency, key.duration);
      continue;
    }
    run->second.resize(static_cast<std::size_t>(LastSampleIndex(n) + 1));
    by_duration[std::bit_cast<std::uint32_t>(key.duration)].push_back(key.frequency);
  }

  std::vector<std::vector<double>> envelopes;
  std::vector<EnvelopePiece> pieces;
  std::vector<ToneGroup> groups;
  envelopes.reserve(by_duration.size());
  for (const auto& [duration_bits, frequencies] : by_duration) {
    const float duration = std::bit_cast<float>(duration_bits);
    const float n = NoteLength(duration);
    std::vector<double>& envelope = envelopes.emplace_back(static_cast<std::size_t>(LastSampleIndex(n) + 1));
    for (std::size_t first = 0; first < envelope.size(); first += EnvelopeChunk) {
      const std::size_t count = std::min(EnvelopeChunk, envelope.size() - first);
      pieces.push_back({n, first, std::span(envelope).subspan(first, count)});
    }
    for (std::size_t begin = 0; begin < frequencies.size(); begin += ToneGroupWidth) {
      ToneGroup& group = groups.emplace_back();
      group.envelope = envelope;
      const std::size_t end = std::min(frequencies.size(), begin + ToneGroupWidth);
      for (std::size_t i = begin; i < end; ++i) {
        group.frequencies.push_back(frequencies[i]);
        group.outputs.push_back(runs_.at(Bits({frequencies[i], duration})).data());
      }
    }
  }
  // Longest groups first, so that no thread is left with a long one at the end.
  std::stable_sort(groups.begin(), groups.end(), [](const ToneGroup& a, const ToneGroup& b) {
    return a.envelope.size() > b.envelope.size();
  });

  ParallelFor(pieces.size(), threads, [&](std::size_t i) {
    FillEnvelope(pieces[i].note_length, static_cast<std::int64_t>(pieces[i].first), pieces[i].factors);
  });
  ParallelFor(groups.size(), threads, [&](std::size_t i) {
    RenderToneGroup(groups[i].frequencies, groups[i].envelope, groups[i].outputs);
  });
}

std::span<const std::int16_t> ToneCache::Samples(ToneKey key) const {
  const auto found = runs_.find(Bits(key));
  if (found == runs_.end()) return {};
  return found->second;
}

}  // namespace tonerender
