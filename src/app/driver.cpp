#include "app/driver.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/tone.h"
#include "audio/wav_header.h"
#include "audio/wav_writer.h"
#include "encode/format_sink.h"
#include "io/out_of_memory.h"
#include "io/stream_sink.h"
#include "render/file_sink.h"
#include "render/score_walk.h"
#include "score/score_reader.h"

namespace tonerender {
namespace {

// The write buffer that a fast render of `plan` can fill: the header and
// every run too short to go out as a piece of its own
// (WavWriter::SmallRunBytes), at most `largest`. A buffer as large as that
// is never written out before the end, as a larger one is not; the pages of
// a larger one would be committed, and given back at the exit, for nothing.
// A short tune of long notes needs hardly any. The reference render appends
// sample by sample: its buffer stays as asked.
std::size_t WriteBufferFor(const TonePlan& plan, const RenderOptions& options) {
  const std::size_t largest = options.write_buffer_size;
  if (options.synthesis != Synthesis::Fast) return largest;
  std::vector<std::size_t> small_bytes(plan.tones.size());
  for (std::size_t t = 0; t < plan.tones.size(); ++t) {
    const std::uint64_t bytes = 2 * NoteSampleCount(plan.tones[t].duration);
    small_bytes[t] = bytes < WavWriter::SmallRunBytes ? static_cast<std::size_t>(bytes) : 0;
  }
  // The writer writes its buffer out once a byte or two is left in it; a
  // commit takes whole pages anyway.
  constexpr std::size_t Page = 4096;
  std::size_t needed = HeaderSize + 2;
  for (const std::uint16_t tone : plan.sequence) {
    needed += small_bytes[tone];
    if (needed >= largest) return largest;
  }
  return std::min(largest, (needed + Page - 1) / Page * Page);
}

// The sink that writes `options.format` into `bytes`: the WAV writer, whose
// buffer is allocated here, or an encoder.
std::unique_ptr<RenderSink> FormatSinkOver(ByteSink& bytes, const TonePlan& plan,
                                           const RenderOptions& options) {
  return FormatSinkOver(bytes, options.format, WriteBufferFor(plan, options), options.reserve);
}

}  // namespace

// Should memory run out here, the sink, dropped on the way out, leaves the
// file as a failed write does; the tone cache's memory is all taken before
// the sink opens the file (Render), so a render that cannot have it leaves
// no file behind.
std::optional<IoError> RenderPlan(const TonePlan& plan, const std::string& output_path,
                                  const RenderOptions& options) {
  FileSink sink(output_path, [&](ByteSink& bytes) { return FormatSinkOver(bytes, plan, options); });
  return Render(plan, options.synthesis, sink);
}

std::optional<IoError> RenderPlanToStream(const TonePlan& plan, UniqueFd stream, std::string name,
                                          const RenderOptions& options) {
  StreamSink bytes(std::move(stream), std::move(name));
  const std::unique_ptr<RenderSink> sink = FormatSinkOver(bytes, plan, options);
  return Render(plan, options.synthesis, *sink);
}

std::optional<IoError> RenderScore(std::string score_path, std::string output_path,
                                   const RenderOptions& options) {
  return RenderBetween({std::move(score_path)}, {std::move(output_path)}, options);
}

namespace {

// Each field planned and, when asked, its problems counted.
struct PlanField {
  TonePlanner* planner;
  ScoreProblems* problems;  // or nullptr
  void operator()(const TokenMeaning& meaning, const Durations& durations) const {
    if (problems != nullptr) CountProblem(*problems, meaning, durations);
    planner->Add(meaning, durations.current_duration);
  }
};

// The score's bytes walked as they are read (ByteLineWalk), in the one walk
// that plans them: the line is never held.
class PlanningTaker final : public LineBytesTaker {
 public:
  explicit PlanningTaker(ScoreProblems* problems) : walk_(PlanField{&planner_, problems}) {}

  void Expect(std::uint64_t bytes) override {
    // Every sounding token is at least a byte and a comma.
    planner_.Reserve(static_cast<std::size_t>(bytes / 2 + 1));
  }
  bool Take(std::string_view bytes) override { return walk_.Feed(bytes); }
  // The line's end found in the walk's own pass over the bytes.
  std::size_t TakeToLineEnd(std::string_view bytes, bool& wants_more) override {
    return walk_.FeedToLineEnd(bytes, wants_more);
  }

  TonePlan Finish() {
    walk_.Finish();
    return planner_.Take();
  }

 private:
  TonePlanner planner_;
  ByteLineWalk<PlanField> walk_;
};

}  // namespace

std::optional<IoError> PlanScore(const ScoreInput& score, TonePlan& plan, ScoreCheck* check) {
  ScoreProblems found;
  PlanningTaker taker(check != nullptr ? &found : nullptr);
  std::optional<IoError> error = score.standard_input
                                     ? ReadScoreLineBytesFrom(STDIN_FILENO, score.name, taker)
                                     : ReadScoreLineBytes(score.name, taker);
  if (error) return error;
  plan = taker.Finish();
  if (check != nullptr) {
    check->found = found;
    if (check->strict && check->found.any()) plan = TonePlan();
  }
  return std::nullopt;
}

std::optional<IoError> RenderBetween(ScoreInput score, WavOutput output, const RenderOptions& options,
                                     ScoreCheck* check) {
  std::string* in_hand = &score.name;
  return UnlessOutOfMemory(
      [&]() -> std::optional<IoError> {
        TonePlan plan;
        if (auto error = PlanScore(score, plan, check)) return error;
        if (check != nullptr && check->strict && check->found.any()) return std::nullopt;
        in_hand = &output.name;
        if (output.standard_output) {
          return RenderPlanToStream(plan, UniqueFd(STDOUT_FILENO), output.name, options);
        }
        return RenderPlan(plan, output.name, options);
      },
      // Moved, not copied: nothing more is allocated.
      [&] {
        return std::optional<IoError>(IoError{std::move(*in_hand), ENOMEM});
      });
}

}  // namespace tonerender
