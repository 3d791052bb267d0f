// The pipeline's contract with its sink, for both syntheses: when Begin comes
// and with what total, which samples come and how, that held runs stand
// until BeforeWait, and that a failing sink stops the render.

#include "render/render.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/tone.h"
#include "audio/tone_cache.h"
#include "render/tone_plan.h"
#include "score/tables.h"

namespace tonerender {
namespace {

// Records what the render hands over. Runs are held unread until BeforeWait
// or Finish, as the WAV writer holds them, and only then copied: a run
// rendered over while it was held shows as wrong samples. Fails (EIO) once
// `fail_after` samples are appended.
class RecordingSink final : public RenderSink {
 public:
  explicit RecordingSink(std::uint64_t fail_after = UINT64_MAX) : fail_after_(fail_after) {}

  void Begin(std::uint64_t total_samples) override {
    EXPECT_EQ(begins_, 0) << "Begin twice";
    ++begins_;
    total_ = total_samples;
  }
  void AppendSample(std::int16_t value) override {
    CheckOpen();
    ++by_sample_;
    ++appended_;
    samples_.push_back(value);
  }
  void AppendRun(std::span<const std::int16_t> run, bool first_use) override {
    CheckOpen();
    by_run_ += run.size();
    if (first_use) first_use_ += run.size();
    appended_ += run.size();
    held_.push_back(run);
  }
  void BeforeWait() override { CopyHeld(); }
  bool failed() const override { return appended_ >= fail_after_; }
  std::optional<IoError> Finish() override {
    CopyHeld();
    ++finishes_;
    if (failed()) return IoError{"sink", EIO};
    return std::nullopt;
  }

  int begins() const { return begins_; }
  int finishes() const { return finishes_; }
  std::uint64_t total() const { return total_; }
  std::uint64_t by_sample() const { return by_sample_; }
  std::uint64_t by_run() const { return by_run_; }
  std::uint64_t first_use() const { return first_use_; }  // samples of runs that came first_use
  const std::vector<std::int16_t>& samples() const { return samples_; }

 private:
  void CheckOpen() const {
    EXPECT_EQ(begins_, 1) << "a sample before Begin";
    EXPECT_EQ(finishes_, 0) << "a sample after Finish";
  }
  void CopyHeld() {
    for (const std::span<const std::int16_t> run : held_)
      samples_.insert(samples_.end(), run.begin(), run.end());
    held_.clear();
  }

  std::uint64_t fail_after_;
  int begins_ = 0;
  int finishes_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t by_sample_ = 0;
  std::uint64_t by_run_ = 0;
  std::uint64_t first_use_ = 0;
  std::uint64_t appended_ = 0;
  std::vector<std::span<const std::int16_t>> held_;
  std::vector<std::int16_t> samples_;
};

// The samples of the plan, tone by tone from the reference.
std::vector<std::int16_t> Expected(const TonePlan& plan) {
  std::vector<std::int16_t> samples;
  for (const std::uint16_t index : plan.sequence) {
    const std::vector<std::int16_t> tone =
        RenderToneSamples(plan.tones[index].frequency, plan.tones[index].duration);
    samples.insert(samples.end(), tone.begin(), tone.end());
  }
  return samples;
}

// `count` notes of the table from the first on, each after a comma.
std::string Notes(std::size_t count) {
  std::string notes;
  for (std::size_t i = 0; i < count; ++i) {
    notes += ',';
    notes.append(NoteTable[i].key.begin(), NoteTable[i].key.end());
  }
  return notes;
}

struct Named {
  const char* name;
  Synthesis synthesis;
};
constexpr Named Syntheses[] = {{"fast", Synthesis::Fast}, {"reference", Synthesis::Reference}};

TEST(RenderPipelineTest, EverySampleInOrderBetweenBeginAndFinish) {
  const std::string scores[] = {
      "",
      "x,T,L4",
      "T3,L8,C2,C2,E2,C2,L4,C2",
      "4,A2,P,A2",
      // Tones taken once, in several groups: alone, the cache renders later
      // groups over the runs of earlier ones once they are written out.
      "T3,L16" + Notes(40) + ",L8" + Notes(40),
      // One long tone, which the cache streams a stretch at a time through
      // one buffer, and the same beside tones taken again.
      "A2",
      "A2,L8,B2,B2,L1,C3",
  };
  for (const std::string& score : scores) {
    const TonePlan plan = PlanScore(score);
    const std::vector<std::int16_t> expected = Expected(plan);
    for (const Named& synthesis : Syntheses) {
      SCOPED_TRACE(score + " " + synthesis.name);
      RecordingSink sink;
      EXPECT_FALSE(Render(plan, synthesis.synthesis, sink).has_value());
      EXPECT_EQ(sink.begins(), 1);
      EXPECT_EQ(sink.finishes(), 1);
      EXPECT_EQ(sink.total(), expected.size());
      EXPECT_EQ(sink.samples(), expected);
      // The fast render hands over runs where they lie, the reference sample by sample.
      const bool fast = synthesis.synthesis == Synthesis::Fast;
      EXPECT_EQ(sink.by_run(), fast ? expected.size() : 0u);
      EXPECT_EQ(sink.by_sample(), fast ? 0u : expected.size());
      // The runs that come first_use hold every distinct tone once, as a
      // sink's progress counts them.
      std::uint64_t distinct = 0;
      for (const ToneKey& tone : plan.tones) distinct += NoteSampleCount(tone.duration);
      EXPECT_EQ(sink.first_use(), fast ? distinct : 0u);
    }
  }
}

TEST(RenderPipelineTest, AFailedSinkGetsNoFurtherToneAndItsFailureIsReturned) {
  const std::uint64_t first = NoteSampleCount(0.125f);
  const std::uint64_t one_note = NoteSampleCount(4.0f);  // "A2" alone: streamed
  const struct {
    const char* score;
    std::uint64_t fail_after;
    std::uint64_t appended;            // samples handed over in all
    std::uint64_t reference_appended;  // the same, sample by sample
  } cases[] = {
      {"T3,L8,A2,B2,C3", 0, 0, 0},                // failed from Begin on, as an output that cannot be opened
      {"T3,L8,A2,B2,C3", 1, first, first},        // failed in the first tone: that tone, no other
      {"T3,L8,A2,B2,C3", first, first, first},    // failed once the first tone is in
      {"A2", 1, StreamStretchSamples, one_note},  // failed within a streamed tone: no further stretch
      {"A2", StreamStretchSamples + 1, 2 * StreamStretchSamples, one_note},
  };
  for (const auto& c : cases) {
    const TonePlan plan = PlanScore(c.score);
    for (const Named& synthesis : Syntheses) {
      SCOPED_TRACE(std::string(c.score) + " " + std::to_string(c.fail_after) + " " + synthesis.name);
      RecordingSink sink(c.fail_after);
      const std::optional<IoError> error = Render(plan, synthesis.synthesis, sink);
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->error_number, EIO);
      EXPECT_EQ(sink.finishes(), 1);
      EXPECT_EQ(sink.samples().size(),
                synthesis.synthesis == Synthesis::Fast ? c.appended : c.reference_appended);
    }
  }
}

}  // namespace
}  // namespace tonerender
