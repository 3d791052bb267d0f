#include "audio/tone_tasks.h"

#include <algorithm>

#include "audio/tone_group.h"

namespace tonerender {

bool TakesLane(const ToneKey& tone) { return tone.frequency > 0.0f && NoteLength(tone.duration) > 0.0f; }

namespace {

// The power of two `step` > 1 with NoteLength(longer) == NoteLength(shorter) *
// step exactly, such that the longer envelope holds factor k * step for every
// k of the shorter one; nothing otherwise.
std::optional<std::size_t> SubsampleStep(float shorter, float longer) {
  const float short_length = NoteLength(shorter);
  const float long_length = NoteLength(longer);
  // 2^62 steps of k below 2^63: far beyond any note, and k * step stays exact.
  // short_length * 2^power, doubled a step at a time: exact, or +inf from
  // where it would pass the largest single on.
  float scaled = short_length;
  for (int power = 1; power < 62; ++power) {
    scaled *= 2.0f;
    if (scaled > long_length) break;
    if (scaled != long_length) continue;
    const std::size_t step = std::size_t{1} << power;
    if ((NoteSampleCount(shorter) - 1) * step > NoteSampleCount(longer) - 1) break;
    return step;
  }
  return std::nullopt;
}

}  // namespace

ToneTasks PlanToneTasks(std::span<const ToneKey> tones, std::size_t group_width) {
  ToneTasks tasks;
  tasks.task_of_tone.assign(tones.size(), 0);
  // The tones that take a lane, by duration, longest first.
  std::vector<std::size_t> laned;
  for (std::size_t index = 0; index < tones.size(); ++index) {
    if (TakesLane(tones[index])) laned.push_back(index);
  }
  std::stable_sort(laned.begin(), laned.end(),
                   [&](std::size_t a, std::size_t b) { return tones[a].duration > tones[b].duration; });

  for (std::size_t begin = 0, end = 0; begin < laned.size(); begin = end) {
    // laned[begin, end): the tones of one duration, in order of first use.
    const float duration = tones[laned[begin]].duration;
    while (end < laned.size() && tones[laned[end]].duration == duration) ++end;
    const auto samples = static_cast<std::size_t>(NoteSampleCount(duration));
    // A single small group computes the factors it alone needs as it goes.
    const bool stored = end - begin > std::min(group_width, SelfEnvelopeTones);
    std::optional<std::size_t> envelope;
    const std::size_t first_piece = tasks.pieces.size();
    if (stored) {
      envelope = tasks.envelopes.size();
      tasks.envelopes.push_back(duration);
      // The first envelope is the longest, its pieces the first ones.
      const std::optional<std::size_t> step =
          *envelope > 0 ? SubsampleStep(duration, tasks.envelopes[0]) : std::nullopt;
      tasks.subsamples.push_back(step ? std::optional<EnvelopeSubsample>({0, 0, *step}) : std::nullopt);
      for (std::size_t first = 0; first < samples; first += EnvelopeChunk) {
        tasks.pieces.push_back({*envelope, first, std::min(EnvelopeChunk, samples - first)});
      }
    }
    const std::size_t piece_count = tasks.pieces.size() - first_piece;
    for (std::size_t group_begin = begin; group_begin < end; group_begin += group_width) {
      const std::size_t group_end = std::min(end, group_begin + group_width);
      tasks.groups.push_back(
          {envelope,
           std::vector<std::size_t>(laned.begin() + static_cast<std::ptrdiff_t>(group_begin),
                                    laned.begin() + static_cast<std::ptrdiff_t>(group_end)),
           first_piece, piece_count, duration});
      tasks.work += samples;
    }
    tasks.work += samples;  // the factors, stored or not
  }

  // The writer needs the groups in about their order of first use, and the
  // pieces before a group are done before it needs them.
  std::vector<std::size_t> by_use(tasks.groups.size());
  for (std::size_t g = 0; g < by_use.size(); ++g) by_use[g] = g;
  std::stable_sort(by_use.begin(), by_use.end(), [&](std::size_t a, std::size_t b) {
    return tasks.groups[a].tones[0] < tasks.groups[b].tones[0];
  });
  tasks.order.reserve(tasks.pieces.size() + tasks.groups.size());
  std::vector<bool> envelope_planned(tasks.envelopes.size(), false);
  for (const std::size_t g : by_use) {
    const GroupTask& group = tasks.groups[g];
    if (group.envelope && !envelope_planned[*group.envelope]) {
      envelope_planned[*group.envelope] = true;
      for (std::size_t p = group.first_piece; p < group.first_piece + group.piece_count; ++p)
        tasks.order.push_back({ToneTask::Kind::EnvelopePiece, p});
    }
    for (const std::size_t tone : group.tones) tasks.task_of_tone[tone] = tasks.order.size();
    tasks.order.push_back({ToneTask::Kind::Group, g});
  }
  return tasks;
}

}  // namespace tonerender
