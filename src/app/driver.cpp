#include "app/driver.h"

#include <cerrno>
#include <new>
#include <utility>

#include "app/program_directory.h"
#include "audio/tone.h"
#include "audio/tone_cache.h"
#include "audio/wav_writer.h"
#include "io/output_file.h"
#include "render/plan_runs.h"
#include "render/tone_plan.h"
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
  if (writer.failed()) return;
  TakeRuns(
      plan, cache,
      // The runs held so far go out while the next one is still being rendered.
      [&] { writer.WriteRuns(); },
      [&](std::span<const std::int16_t> run, bool) {
        writer.AppendRun(run);
        return !writer.failed();
      });
  writer.WriteRuns();  // while the cache that the runs lie in still stands
}

}  // namespace

// Should memory run out here, the writer, dropped on the way out, leaves the
// file as a failed write does.
std::optional<IoError> RenderPlan(const TonePlan& plan, const std::string& output_path,
                                  const RenderOptions& options) {
  // The buffer is allocated first, before any file is touched.
  OutputFile output;
  WavWriter writer(output, options.write_buffer_size);
  if (auto error = output.Open(output_path)) return error;
  switch (options.synthesis) {
    case Synthesis::Reference:
      RenderReference(plan, writer);
      break;
    case Synthesis::Fast:
      RenderFast(plan, writer);
      break;
  }
  return writer.Finish();
}

std::optional<IoError> RenderScore(std::string score_path, const Tables& tables, std::string output_path,
                                   const RenderOptions& options) {
  std::string* in_hand = &score_path;
  try {
    TonePlan plan;
    {
      ScoreRead score = ReadScoreLine(score_path);
      if (score.error) return std::move(score.error);
      plan = PlanTones(score.line, tables);
    }  // the line is released here: the plan is all that the render needs
    in_hand = &output_path;
    return RenderPlan(plan, output_path, options);
  } catch (const std::bad_alloc&) {
    // Moved, not copied: nothing more is allocated.
    return IoError{std::move(*in_hand), ENOMEM};
  }
}

std::optional<IoError> RunProgram(const char* argv0, const RenderOptions& options) {
  try {
    const Tables& tables = BuiltInTables();
    std::string output_path = ProgramDirectory(argv0) + OutputFileName;
    return RenderScore(ScoreFileName, tables, std::move(output_path), options);
  } catch (const std::bad_alloc&) {
    return IoError{{}, ENOMEM};
  }
}

}  // namespace tonerender
