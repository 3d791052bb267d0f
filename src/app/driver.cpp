#include "app/driver.h"

#include <cerrno>
#include <new>

#include "app/program_directory.h"
#include "app/tone_plan.h"
#include "audio/tone.h"
#include "audio/tone_cache.h"
#include "audio/wav_writer.h"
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
  // Rendered before the header goes out: should memory run short, the file is
  // left as it was.
  const ToneCache cache(plan.tones, DefaultThreadCount());
  writer.WriteHeader();
  for (const std::uint16_t index : plan.sequence) {
    if (writer.failed()) return;
    writer.AppendSamples(cache.Samples(index));
  }
}

}  // namespace

std::optional<IoError> RenderPlan(const TonePlan& plan, const std::string& output_path,
                                  const RenderOptions& options) {
  WavWriter writer(options.write_buffer_size);
  if (auto error = writer.Open(output_path)) return error;
  try {
    switch (options.synthesis) {
      case Synthesis::Reference:
        RenderReference(plan, writer);
        break;
      case Synthesis::Fast:
        RenderFast(plan, writer);
        break;
    }
  } catch (const std::bad_alloc&) {
    writer.Abandon(ENOMEM);
  }
  return writer.Finish();
}

std::optional<IoError> RenderScore(TextView line, const Tables& tables, const std::string& output_path,
                                   const RenderOptions& options) {
  TonePlan plan;
  try {
    plan = PlanTones(line, tables);
  } catch (const std::bad_alloc&) {
    return IoError{output_path, ENOMEM};
  }
  return RenderPlan(plan, output_path, options);
}

std::optional<IoError> RunProgram(const char* argv0, const RenderOptions& options) {
  const Tables& tables = BuildTables();
  const std::string directory = ProgramDirectory(argv0);
  TonePlan plan;
  {
    const ScoreRead score = ReadScoreLine(ScoreFileName);
    if (score.error) return score.error;
    try {
      plan = PlanTones(score.line, tables);
    } catch (const std::bad_alloc&) {
      return IoError{ScoreFileName, ENOMEM};
    }
  }  // the line is released here: the plan is all that the render needs
  return RenderPlan(plan, directory + OutputFileName, options);
}

}  // namespace tonerender
