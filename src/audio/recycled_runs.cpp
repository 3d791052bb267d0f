#include "audio/recycled_runs.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "memory/committed_area.h"

namespace tonerender {

RecycledRuns PlanRecycledRuns(std::span<const ToneKey> tones, const ToneTasks& tasks,
                              std::span<const std::uint16_t> takes, std::size_t ahead, std::size_t stretch) {
  assert(stretch == 0 || ahead == 0);
  RecycledRuns plan;
  if (takes.empty()) return plan;
  // Counted up to two: only a tone taken once has its run recycled.
  std::vector<std::uint8_t> times_taken(tones.size(), 0);
  std::vector<std::size_t> rendered_in(tones.size(), 0);
  plan.taken_in.assign(tones.size(), 0);

  // Asked once a tone, not once a take: a score may take millions.
  std::vector<bool> takes_lane(tones.size());
  for (std::size_t tone = 0; tone < tones.size(); ++tone) takes_lane[tone] = TakesLane(tones[tone]);

  // The rounds as Samples plays them: a tone with a lane is ready once the
  // task of its group has run, and a round runs the tasks up to that one.
  // Only a tone's first take can begin a round (its task has run once it is
  // taken), and a tone taken twice is kept whatever comes after: its later
  // takes change nothing, and are passed over with one load. Once every
  // tone is taken twice, nothing left in the takes can change the plan.
  std::size_t next = 0;                  // the next position in tasks.order to run
  std::size_t undecided = tones.size();  // the tones not yet taken twice
  for (const std::uint16_t tone : takes) {
    assert(tone < tones.size());
    if (times_taken[tone] == 2) continue;
    if (takes_lane[tone] && tasks.task_of_tone[tone] >= next) {
      const std::size_t round = plan.round_ends.size() + 1;
      for (; next <= tasks.task_of_tone[tone]; ++next) {
        const ToneTask task = tasks.order[next];
        if (task.kind != ToneTask::Kind::Group) continue;
        for (const std::size_t rendered : tasks.groups[task.index].tones) rendered_in[rendered] = round;
      }
      plan.round_ends.push_back(next);
    }
    plan.taken_in[tone] = plan.round_ends.size();
    if (++times_taken[tone] == 2 && --undecided == 0) break;
  }

  // First fit, in the order of the rounds that render them: a place is free
  // again in the round after the one its tone was taken in, and is taken up
  // `ahead` rounds before the one that renders its tone.
  // A streamed tone takes no place: its group is that tone alone, with no
  // stored envelope.
  plan.offsets.assign(tones.size(), RecycledRuns::Kept);
  const auto streams = [&](std::size_t tone) {
    if (stretch == 0) return false;
    const GroupTask& group = tasks.groups[tasks.order[tasks.task_of_tone[tone]].index];
    return group.tones.size() == 1 && !group.envelope;
  };
  std::vector<std::size_t> recycled;
  for (std::size_t tone = 0; tone < tones.size(); ++tone) {
    if (!TakesLane(tones[tone]) || times_taken[tone] != 1) continue;
    if (streams(tone)) {
      plan.offsets[tone] = RecycledRuns::Streamed;
      plan.stretch_samples =
          std::max(plan.stretch_samples,
                   std::min(stretch, static_cast<std::size_t>(NoteSampleCount(tones[tone].duration))));
    } else {
      recycled.push_back(tone);
    }
  }
  std::stable_sort(recycled.begin(), recycled.end(),
                   [&](std::size_t a, std::size_t b) { return rendered_in[a] < rendered_in[b]; });
  struct Place {
    std::size_t begin;
    std::size_t end;
    std::size_t last_round;  // the round the tone is taken in
  };
  // The places in use, by offset. Every one of them is in use in the round
  // being placed, so no two of them overlap.
  std::vector<Place> in_use;
  for (const std::size_t tone : recycled) {
    const std::size_t round = rendered_in[tone];
    std::erase_if(in_use, [&](const Place& place) { return place.last_round + ahead < round; });
    const std::size_t samples =
        AreaSize::Footprint(static_cast<std::size_t>(NoteSampleCount(tones[tone].duration)) *
                            sizeof(std::int16_t)) /
        sizeof(std::int16_t);
    std::size_t at = 0;
    auto after = in_use.begin();
    for (; after != in_use.end() && after->begin < at + samples; ++after) at = std::max(at, after->end);
    in_use.insert(after, {at, at + samples, plan.taken_in[tone]});
    plan.offsets[tone] = at;
    plan.samples = std::max(plan.samples, at + samples);
  }
  return plan;
}

std::size_t RoundOfTask(const RecycledRuns& plan, std::size_t position) {
  const auto after = std::upper_bound(plan.round_ends.begin(), plan.round_ends.end(), position);
  return std::min(static_cast<std::size_t>(after - plan.round_ends.begin()) + 1, plan.round_ends.size());
}

}  // namespace tonerender
