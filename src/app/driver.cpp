#include "app/driver.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>
#include <vector>

#include "app/program_directory.h"
#include "app/tone_plan.h"
#include "audio/tone.h"
#include "audio/tone_cache.h"
#include "audio/wav_writer.h"
#include "io/stream_output.h"
#include "score/score_reader.h"

namespace tonerender {
namespace {

void RenderReference(const TonePlan& plan, WavWriter& writer) {
  writer.WriteHeader();
  for (const std::uint16_t index : plan.sequence) {
    if (writer.failed()) return;
    RenderTone(plan.tones[index].frequency, plan.tones[index].duration, writer);
  }
}

void RenderFast(const TonePlan& plan, WavWriter& writer) {
  // All of the cache's memory is taken before the header goes out: should it
  // run short, the file is left as it was. The tones are then rendered while
  // the first ones are written.
  ToneCache cache(plan.tones, DefaultThreadCount());
  writer.WriteHeader();
  for (const std::uint16_t index : plan.sequence) {
    if (writer.failed()) return;
    // The runs held so far go out while the next one is still being rendered.
    if (!cache.Ready(index)) writer.WriteRuns();
    writer.AppendRun(cache.Samples(index));
  }
  writer.WriteRuns();  // while the cache that the runs lie in still stands
}

void RenderWith(const TonePlan& plan, WavWriter& writer, const RenderOptions& options) {
  switch (options.synthesis) {
    case Synthesis::Reference:
      RenderReference(plan, writer);
      break;
    case Synthesis::Fast:
      RenderFast(plan, writer);
      break;
  }
}

}  // namespace

std::uint64_t PlannedSampleCount(const TonePlan& plan) {
  std::vector<std::uint64_t> tone_samples(plan.tones.size());
  for (std::size_t i = 0; i < plan.tones.size(); ++i) {
    tone_samples[i] = static_cast<std::uint64_t>(LastSampleIndex(NoteLength(plan.tones[i].duration))) + 1;
  }
  std::uint64_t samples = 0;
  for (const std::uint16_t index : plan.sequence) samples += tone_samples[index];
  return samples;
}

// Should memory run out here, the writer, dropped on the way out, leaves the
// file as a failed write does.
std::optional<IoError> RenderPlan(const TonePlan& plan, const std::string& output_path,
                                  const RenderOptions& options) {
  StreamOpen stream = OpenIfStream(output_path);
  if (stream.error) return std::move(stream.error);
  if (stream.fd.valid()) return RenderPlanToStream(plan, std::move(stream.fd), output_path, options);
  WavWriter writer(options.write_buffer_size);
  if (auto error = writer.Open(output_path)) return error;
  RenderWith(plan, writer, options);
  return writer.Finish();
}

std::optional<IoError> RenderPlanToStream(const TonePlan& plan, UniqueFd stream, std::string name,
                                          const RenderOptions& options) {
  const std::uint64_t samples = PlannedSampleCount(plan);
  WavWriter writer(options.write_buffer_size);
  writer.OpenStream(std::move(stream), std::move(name), samples);
  RenderWith(plan, writer, options);
  return writer.Finish();
}

std::optional<IoError> RenderScore(std::string score_path, const Tables& tables, std::string output_path,
                                   const RenderOptions& options) {
  return RenderBetween({std::move(score_path)}, tables, {std::move(output_path)}, options);
}

std::optional<IoError> RenderBetween(const ScoreInput& score, const Tables& tables, const WavOutput& output,
                                     const RenderOptions& options) {
  const std::string* in_hand = &score.name;
  try {
    TonePlan plan;
    {
      ScoreRead read = score.standard_input ? ReadScoreLineFrom(STDIN_FILENO, score.name, false)
                                            : ReadScoreLine(score.name);
      if (read.error) return std::move(read.error);
      plan = PlanTones(read.line, tables);
    }  // the line is released here: the plan is all that the render needs
    in_hand = &output.name;
    if (output.standard_output)
      return RenderPlanToStream(plan, UniqueFd(STDOUT_FILENO), output.name, options);
    return RenderPlan(plan, output.name, options);
  } catch (const std::bad_alloc&) {
    return IoError{*in_hand, ENOMEM};
  }
}

std::optional<IoError> RunProgram(const char* argv0, const RenderOptions& options) {
  try {
    const Tables& tables = BuildTables();
    std::string output_path = ProgramDirectory(argv0) + OutputFileName;
    return RenderScore(ScoreFileName, tables, std::move(output_path), options);
  } catch (const std::bad_alloc&) {
    return IoError{{}, ENOMEM};
  }
}

}  // namespace tonerender
