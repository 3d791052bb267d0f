// The cache's work planned without a thread: which task renders which
// envelope pieces and groups, and in what order they are claimed.

#include "audio/tone_tasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "audio/tone.h"
#include "audio/tone_group.h"
#include "score/tables.h"
#include "tone_runs.h"

namespace tonerender {
namespace {

using Kind = ToneTask::Kind;

TEST(ToneTasksTest, GroupsByDurationLongestFirstClaimedInOrderOfFirstUse) {
  const std::vector<ToneKey> tones = {
      {440.0f, 0.25f},     // 0
      {10.0f, 4.0f},       // 1
      {0.0f, 1.0f},        // 2: no sound, no lane
      {261.6256f, 0.25f},  // 3
      {329.6276f, 0.0f},   // 4: length 0, no lane
      {391.9954f, 0.25f},  // 5
      {493.8833f, 4.0f},   // 6
      {440.0f, 1.0f},      // 7: alone in its duration
      {523.2511f, 4.0f},   // 8
  };
  const ToneTasks tasks = PlanToneTasks(tones, 2);

  // Two groups read each of the 4 s and 0.25 s envelopes; the one group of
  // 1 s computes its own.
  EXPECT_EQ(tasks.envelopes, (std::vector<float>{4.0f, 0.25f}));
  // 4 s is 176401 samples: ten whole pieces and one of 176401 - 163840;
  // 0.25 s is 11026 samples, one piece.
  std::vector<EnvelopePieceTask> pieces;
  for (std::size_t first = 0; first < 163840; first += EnvelopeChunk)
    pieces.push_back({0, first, EnvelopeChunk});
  pieces.push_back({0, 163840, 12561});
  pieces.push_back({1, 0, 11026});
  EXPECT_EQ(tasks.pieces, pieces);
  // 0.25 s is every 16th factor of 4 s.
  EXPECT_EQ(tasks.subsamples,
            (std::vector<std::optional<EnvelopeSubsample>>{std::nullopt, EnvelopeSubsample{0, 0, 16}}));
  EXPECT_EQ(tasks.groups, (std::vector<GroupTask>{{0, {1, 6}, 0, 11, 4.0f},
                                                  {0, {8}, 0, 11, 4.0f},
                                                  {std::nullopt, {7}, 11, 0, 1.0f},
                                                  {1, {0, 3}, 11, 1, 0.25f},
                                                  {1, {5}, 11, 1, 0.25f}}));

  // The group of tone 0 first, behind the one piece of its envelope; then the
  // first 4 s group behind its eleven pieces; then the last 0.25 s group,
  // whose piece is planned already, the 1 s group, with no piece, and the
  // last 4 s group.
  std::vector<ToneTask> order = {{Kind::EnvelopePiece, 11}, {Kind::Group, 3}};
  for (std::size_t p = 0; p <= 10; ++p) order.push_back({Kind::EnvelopePiece, p});
  order.push_back({Kind::Group, 0});
  order.push_back({Kind::Group, 4});
  order.push_back({Kind::Group, 2});
  order.push_back({Kind::Group, 1});
  EXPECT_EQ(tasks.order, order);
  EXPECT_EQ(tasks.task_of_tone, (std::vector<std::size_t>{1, 13, 0, 1, 0, 14, 13, 15, 16}));
  // Every group's steps and every factor, stored or not.
  EXPECT_EQ(tasks.work, 3 * 176401u + 2 * 44101u + 3 * 11026u);
}

// A shorter envelope is read from the longest one only where the longer note
// is a power of two times as long, exactly.
TEST(ToneTasksTest, ShorterEnvelopesAreEveryStepthFactorOfTheLongest) {
  struct Case {
    float longer;
    float shorter;
    std::optional<std::size_t> step;
  };
  const Case cases[] = {
      {4.0f, 2.0f, 2},  {4.0f, 0.125f, 32}, {4.0f, 0.0625f, 64}, {2.0f, 1.0f, 2},
      {1.5f, 0.75f, 2}, {3.0f, 1.0f, {}},   {4.0f, 3.0f, {}},    {1.0f, 0.3f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.longer << " s and " << c.shorter << " s");
    // More tones of each than one group that computes its own envelope.
    std::vector<ToneKey> tones;
    for (std::size_t i = 0; i <= SelfEnvelopeTones; ++i) {
      tones.push_back({NoteTable[i].value, c.shorter});
      tones.push_back({NoteTable[i].value, c.longer});
    }
    const ToneTasks tasks = PlanToneTasks(tones, ToneGroupWidth);
    ASSERT_EQ(tasks.envelopes, (std::vector<float>{c.longer, c.shorter}));
    const std::optional<EnvelopeSubsample> expected =
        c.step ? std::optional<EnvelopeSubsample>({0, 0, *c.step}) : std::nullopt;
    EXPECT_EQ(tasks.subsamples, (std::vector<std::optional<EnvelopeSubsample>>{std::nullopt, expected}));
  }
}

TEST(ToneTasksTest, NoToneThatTakesALaneNoTask) {
  const std::vector<ToneKey> tones = {{0.0f, 4.0f}, {440.0f, 0.0f}};
  const ToneTasks tasks = PlanToneTasks(tones, ToneGroupWidth);
  EXPECT_TRUE(tasks.order.empty());
  EXPECT_EQ(tasks.work, 0u);
  EXPECT_EQ(tasks.task_of_tone, (std::vector<std::size_t>{0, 0}));
}

// On every reachable tone, and on a few tones of each duration, at both
// widths: each task once, each group behind all of its pieces, each laned
// tone in one group of its own duration, and the groups that compute their
// envelope each alone in its duration, with no more tones than its kernels
// take so.
TEST(ToneTasksTest, EveryToneInOneGroupBehindItsPieces) {
  std::vector<ToneKey> every;
  for (const ToneRun& run : AllToneRuns()) every.push_back({run.hz, run.duration});
  std::vector<ToneKey> few;  // 1, 2, ... 8 tones of the durations, longest first
  for (std::size_t d = 0; d < ReachableDurations.size(); ++d) {
    for (std::size_t i = 0; i <= d; ++i) few.push_back({NoteTable[i].value, ReachableDurations[d]});
  }
  for (const std::vector<ToneKey>& tones : {every, few}) {
    for (const std::size_t width : {std::size_t{2}, ToneGroupWidth / 2, ToneGroupWidth}) {
      SCOPED_TRACE(testing::Message() << tones.size() << " tones, groups of " << width);
      const ToneTasks tasks = PlanToneTasks(tones, width);
      ASSERT_EQ(tasks.order.size(), tasks.pieces.size() + tasks.groups.size());
      std::vector<bool> piece_claimed(tasks.pieces.size(), false);
      std::vector<bool> group_claimed(tasks.groups.size(), false);
      std::vector<int> groups_of_tone(tones.size(), 0);
      for (std::size_t position = 0; position < tasks.order.size(); ++position) {
        const ToneTask task = tasks.order[position];
        if (task.kind == Kind::EnvelopePiece) {
          ASSERT_FALSE(piece_claimed[task.index]) << "piece " << task.index << " twice";
          piece_claimed[task.index] = true;
          continue;
        }
        ASSERT_FALSE(group_claimed[task.index]) << "group " << task.index << " twice";
        group_claimed[task.index] = true;
        const GroupTask& group = tasks.groups[task.index];
        EXPECT_LE(group.tones.size(), width);
        for (std::size_t p = group.first_piece; p < group.first_piece + group.piece_count; ++p) {
          EXPECT_TRUE(piece_claimed[p]) << "group " << task.index << " before its piece " << p;
          EXPECT_EQ(tasks.pieces[p].envelope, group.envelope);
        }
        if (group.envelope) {
          EXPECT_EQ(tasks.envelopes[*group.envelope], group.duration);
          EXPECT_GT(group.piece_count, 0u);
        } else {
          EXPECT_EQ(group.piece_count, 0u);
          EXPECT_LE(group.tones.size(), SelfEnvelopeTones);
          const auto same_duration = [&](const GroupTask& other) { return other.duration == group.duration; };
          EXPECT_EQ(std::count_if(tasks.groups.begin(), tasks.groups.end(), same_duration), 1);
        }
        for (const std::size_t tone : group.tones) {
          EXPECT_EQ(tones[tone].duration, group.duration);
          EXPECT_EQ(tasks.task_of_tone[tone], position);
          ++groups_of_tone[tone];
        }
      }
      for (std::size_t tone = 0; tone < tones.size(); ++tone) {
        EXPECT_EQ(groups_of_tone[tone], TakesLane(tones[tone]) ? 1 : 0) << "tone " << tone;
      }
    }
  }
}

}  // namespace
}  // namespace tonerender
