#include "app/driver.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include <memory>

#include "encode/format_sink.h"
#include "io/out_of_memory.h"
#include "io/stream_sink.h"
#include "render/file_sink.h"
#include "score/score_reader.h"

namespace tonerender {
namespace {

// The sink that writes `options.format` into `bytes`: the WAV writer, whose
// buffer is allocated here, or an encoder.
std::unique_ptr<RenderSink> FormatSinkOver(ByteSink& bytes, const RenderOptions& options) {
  return FormatSinkOver(bytes, options.format, options.write_buffer_size, options.reserve);
}

}  // namespace

// Should memory run out here, the sink, dropped on the way out, leaves the
// file as a failed write does; the tone cache's memory is all taken before
// the sink opens the file (Render), so a render that cannot have it leaves
// no file behind.
std::optional<IoError> RenderPlan(const TonePlan& plan, const std::string& output_path,
                                  const RenderOptions& options) {
  FileSink sink(output_path, [&](ByteSink& bytes) { return FormatSinkOver(bytes, options); });
  return Render(plan, options.synthesis, sink);
}

std::optional<IoError> RenderPlanToStream(const TonePlan& plan, UniqueFd stream, std::string name,
                                          const RenderOptions& options) {
  StreamSink bytes(std::move(stream), std::move(name));
  const std::unique_ptr<RenderSink> sink = FormatSinkOver(bytes, options);
  return Render(plan, options.synthesis, *sink);
}

std::optional<IoError> RenderScore(std::string score_path, std::string output_path,
                                   const RenderOptions& options) {
  return RenderBetween({std::move(score_path)}, {std::move(output_path)}, options);
}

std::optional<IoError> PlanScore(const ScoreInput& score, TonePlan& plan, ScoreCheck* check) {
  ScoreRead read =
      score.standard_input ? ReadScoreLineFrom(STDIN_FILENO, score.name, false) : ReadScoreLine(score.name);
  if (read.error) return std::move(read.error);
  if (check != nullptr) {
    check->found = CountProblems(read.line);
    if (check->strict && check->found.any()) return std::nullopt;
  }
  plan = PlanTones(read.line);
  return std::nullopt;
}  // the line is released here: the plan is all that the render needs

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
