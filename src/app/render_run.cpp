#include "app/render_run.h"

#include "app/program_directory.h"
#include "app/score_walk.h"
#include "audio/tone.h"
#include "audio/wav_writer.h"
#include "score/score_reader.h"

namespace tonerender {
namespace {

void RenderReference(TextView line, const Tables& tables, WavWriter& writer) {
  WalkScore(line, tables, [&](float frequency, float duration) {
    RenderTone(frequency, duration, writer);
    return !writer.failed();
  });
}

}  // namespace

std::optional<IoError> RenderScore(TextView line, const Tables& tables, const std::string& output_path,
                                   const RenderOptions& options) {
  WavWriter writer(options.write_buffer_size);
  if (auto error = writer.Open(output_path)) return error;
  writer.WriteHeader();
  switch (options.synthesis) {
    case Synthesis::Reference:
      RenderReference(line, tables, writer);
      break;
    case Synthesis::Cached:
      RenderReference(line, tables, writer);  // replaced by the cached path below
      break;
  }
  return writer.Finish();
}

std::optional<IoError> RunProgram(const char* argv0, const RenderOptions& options) {
  const Tables tables = BuildTables();
  const std::string directory = ProgramDirectory(argv0);
  ScoreRead score = ReadScoreLine(ScoreFileName);
  if (score.error) return score.error;
  return RenderScore(score.line, tables, directory + OutputFileName, options);
}

}  // namespace tonerender
