#include "render/tone_plan.h"

#include <bit>
#include <limits>
#include <unordered_map>

#include "audio/wav_header.h"
#include "render/score_walk.h"
#include "score/score_reader.h"
#include "score/utf8_decoder.h"

namespace tonerender {

// Every distinct tone comes from a note and a reachable duration.
static_assert(NoteTable.size() * 8 <= std::numeric_limits<std::uint16_t>::max());

TonePlan PlanTones(TextView line) {
  TonePlan plan;
  // Reserved, not touched: only the pages that sounding tokens fill count.
  plan.sequence.reserve(FieldCount(line));
  // Tones by the bits of frequency and duration: the one place that tells
  // tones apart.
  std::unordered_map<std::uint64_t, std::uint16_t> index_of;
  std::uint64_t last_bits = 0;  // a tone often repeats: skip the map for it
  std::uint16_t last_index = 0;
  WalkScore(line, [&](float frequency, float duration) {
    if (!(frequency > 0.0f)) return;
    const std::uint64_t bits = (std::uint64_t{std::bit_cast<std::uint32_t>(frequency)} << 32) |
                               std::bit_cast<std::uint32_t>(duration);
    if (plan.sequence.empty() || bits != last_bits) {
      const auto [found, added] = index_of.try_emplace(bits, static_cast<std::uint16_t>(plan.tones.size()));
      if (added) plan.tones.push_back({frequency, duration});
      last_bits = bits;
      last_index = found->second;
    }
    plan.sequence.push_back(last_index);
  });
  return plan;
}

TonePlan PlanScore(std::string_view score) {
  const Text line = DecodeUtf8Line(FirstLine(score));
  return PlanTones(line);
}

std::uint64_t PlanSampleCount(const TonePlan& plan) {
  std::vector<std::uint64_t> tone_samples(plan.tones.size());
  for (std::size_t i = 0; i < plan.tones.size(); ++i)
    tone_samples[i] = NoteSampleCount(plan.tones[i].duration);
  std::uint64_t samples = 0;
  for (const std::uint16_t index : plan.sequence) samples += tone_samples[index];
  return samples;
}

std::uint64_t PlanWavSize(const TonePlan& plan) { return HeaderSize + 2 * PlanSampleCount(plan); }

}  // namespace tonerender
