// The cache's work planned without a thread: which task renders which
// envelope pieces and groups, and in what order they are claimed.

#include "audio/tone_tasks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "audio/tone.h"
#include "audio/tone_group.h"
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
  };
  const ToneTasks tasks = PlanToneTasks(tones, 2);

  EXPECT_EQ(tasks.envelopes, (std::vector<float>{4.0f, 0.25f}));
  // 4 s is 176401 samples: ten whole pieces and one of 176401 - 163840;
  // 0.25 s is 11026 samples, one piece.
  std::vector<EnvelopePieceTask> pieces;
  for (std::size_t first = 0; first < 163840; first += EnvelopeChunk)
    pieces.push_back({0, first, EnvelopeChunk});
  pieces.push_back({0, 163840, 12561});
  pieces.push_back({1, 0, 11026});
  EXPECT_EQ(tasks.pieces, pieces);
  EXPECT_EQ(tasks.groups, (std::vector<GroupTask>{{0, {1, 6}, 0, 11}, {1, {0, 3}, 11, 1}, {1, {5}, 11, 1}}));

  // The group of tone 0 first, behind the one piece of its envelope; then the
  // 4 s group behind its eleven pieces; then the last 0.25 s group, whose
  // piece is planned already.
  std::vector<ToneTask> order = {{Kind::EnvelopePiece, 11}, {Kind::Group, 1}};
  for (std::size_t p = 0; p <= 10; ++p) order.push_back({Kind::EnvelopePiece, p});
  order.push_back({Kind::Group, 0});
  order.push_back({Kind::Group, 2});
  EXPECT_EQ(tasks.order, order);
  EXPECT_EQ(tasks.task_of_tone, (std::vector<std::size_t>{1, 13, 0, 1, 0, 14, 13}));
  EXPECT_EQ(tasks.work, 2 * 176401u + 3 * 11026u);
}

TEST(ToneTasksTest, NoToneThatTakesALaneNoTask) {
  const std::vector<ToneKey> tones = {{0.0f, 4.0f}, {440.0f, 0.0f}};
  const ToneTasks tasks = PlanToneTasks(tones, ToneGroupWidth);
  EXPECT_TRUE(tasks.order.empty());
  EXPECT_EQ(tasks.work, 0u);
  EXPECT_EQ(tasks.task_of_tone, (std::vector<std::size_t>{0, 0}));
}

// On every reachable tone at both widths: each task once, each group behind
// all of its pieces, and each laned tone in one group of its own duration.
TEST(ToneTasksTest, EveryReachableToneInOneGroupBehindItsPieces) {
  std::vector<ToneKey> tones;
  for (const ToneRun& run : AllToneRuns()) tones.push_back({run.hz, run.duration});
  for (const std::size_t width : {ToneGroupWidth / 2, ToneGroupWidth}) {
    SCOPED_TRACE(width);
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
      for (const std::size_t tone : group.tones) {
        EXPECT_EQ(tones[tone].duration, tasks.envelopes[group.envelope]);
        EXPECT_EQ(tasks.task_of_tone[tone], position);
        ++groups_of_tone[tone];
      }
    }
    for (std::size_t tone = 0; tone < tones.size(); ++tone) {
      EXPECT_EQ(groups_of_tone[tone], TakesLane(tones[tone]) ? 1 : 0) << "tone " << tone;
    }
  }
}

}  // namespace
}  // namespace tonerender
