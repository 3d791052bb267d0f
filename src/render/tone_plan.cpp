#include "render/tone_plan.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "audio/wav_header.h"
#include "render/score_walk.h"
#include "score/score_reader.h"

namespace tonerender {

// Every distinct tone comes from a note and one of 8 reachable durations.
static_assert(NoteTable.size() * 8 <= std::numeric_limits<std::uint16_t>::max());

TonePlanner::TonePlanner() : slots_(std::size_t{1} << SlotBits), by_place_(TokenMeaningTable::Places + 1) {}

void TonePlanner::Reserve(std::size_t tokens) {
  const auto written = static_cast<std::size_t>(next_ - plan_.sequence.data());
  if (tokens <= plan_.sequence.size() - written) return;
  // Written here, not through Grow: an allocation that fails is then seen
  // to fail in this call.
  plan_.sequence.resize(written);
  plan_.sequence.resize(written + tokens);
  next_ = plan_.sequence.data() + written;
  room_end_ = plan_.sequence.data() + plan_.sequence.size();
}

void TonePlanner::Grow() {
  // The first room of a sequence that grows: 8 KiB.
  constexpr std::size_t FirstRoom = 4096;
  const auto written = static_cast<std::size_t>(next_ - plan_.sequence.data());
  // Cut to what was written first, so that only that is copied to new room.
  plan_.sequence.resize(written);
  plan_.sequence.resize(std::max(2 * written, FirstRoom));
  next_ = plan_.sequence.data() + written;
  room_end_ = plan_.sequence.data() + plan_.sequence.size();
}

std::uint16_t TonePlanner::IndexOf(std::uint64_t bits, float frequency, float duration) {
  constexpr std::size_t Mask = (std::size_t{1} << SlotBits) - 1;
  std::size_t slot = SlotOf(bits);
  while (slots_[slot].bits != bits && slots_[slot].bits != 0) slot = (slot + 1) & Mask;
  if (slots_[slot].bits == 0) {
    // Half the slots stay empty for every plan the tables allow.
    if (2 * plan_.tones.size() >= slots_.size())
      throw std::length_error("more distinct tones than notes times durations");
    slots_[slot] = {bits, static_cast<std::uint16_t>(plan_.tones.size())};
    plan_.tones.push_back({frequency, duration});
  }
  return slots_[slot].index;
}

TonePlan TonePlanner::Take() {
  plan_.sequence.resize(static_cast<std::size_t>(next_ - plan_.sequence.data()));
  next_ = room_end_ = nullptr;
  TonePlan plan = std::move(plan_);
  plan_ = TonePlan();
  last_bits_ = 0;
  std::fill(slots_.begin(), slots_.end(), Slot{});
  std::fill(by_place_.begin(), by_place_.end(), 0);
  return plan;
}

TonePlan PlanTones(TextView line) {
  TonePlanner planner;
  planner.Reserve(FieldCount(line));
  WalkScore(line, [&](float frequency, float duration) { planner.Add(frequency, duration); });
  return planner.Take();
}

TonePlan PlanScore(std::string_view score) {
  const std::string_view line = FirstLine(score);
  TonePlanner planner;
  // Every sounding token is at least a byte and a comma.
  planner.Reserve(line.size() / 2 + 1);
  ByteLineWalk walk([&](const TokenMeaning& meaning, const Durations& durations) {
    planner.Add(meaning, durations.current_duration);
  });
  walk.Feed(line);
  walk.Finish();
  return planner.Take();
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
