#include "app/driver.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>
#include <vector>

#include "app/program_directory.h"
#include "audio/tone.h"
#include "audio/tone_cache.h"
#include "audio/wav_writer.h"
#include "io/output_file.h"
#include "io/stream_sink.h"
#include "render/plan_runs.h"
#include "render/tone_plan.h"
#include "score/score_reader.h"

namespace tonerender {
namespace {

// The header carries the plan's sizes on a sink that cannot seek, and sizes
// filled in by Finish on one that can.
void WriteHeaderFor(const TonePlan& plan, WavWriter& writer, const ByteSink& sink) {
  if (sink.Seekable()) {
    writer.WriteHeader();
  } else {
    writer.WriteHeader(PlanSampleCount(plan));
  }
}

void RenderReference(const TonePlan& plan, WavWriter& writer, const ByteSink& sink) {
  WriteHeaderFor(plan, writer, sink);
  for (const std::uint16_t index : plan.sequence) {
    if (writer.failed()) return;
    RenderTone(plan.tones[index].frequency, plan.tones[index].duration, writer);
  }
}

// All of the cache's memory is taken before the file is even opened: should
// it run short, no file is made or touched. The tones are then rendered while
// the first ones are written.
void RenderFast(const TonePlan& plan, ToneCache& cache, WavWriter& writer, ByteSink& sink) {
  // A stream takes no reservation, and its header counts the samples itself.
  if (sink.Seekable()) sink.Reserve(PlanWavSize(plan));
  WriteHeaderFor(plan, writer, sink);
  if (writer.failed()) return;
  TakeRuns(
      plan, cache,
      // The runs held so far go out while the next one is still being
      // rendered, and before the cache may render over them.
      [&] { writer.WriteRuns(); },
      [&](std::span<const std::int16_t> run, bool) {
        writer.AppendRun(run);
        return !writer.failed();
      });
  writer.WriteRuns();  // while the cache that the runs lie in still stands
}

// The render into `sink`, which `open` opens once every byte of memory the
// render needs is taken: a memory limit ends the run before any file is made.
template <typename Open>
std::optional<IoError> OpenThenRender(const TonePlan& plan, WavWriter& writer, ByteSink& sink,
                                      const RenderOptions& options, Open open) {
  switch (options.synthesis) {
    case Synthesis::Reference:
      if (auto error = open()) return error;
      RenderReference(plan, writer, sink);
      break;
    case Synthesis::Fast: {
      ToneCache cache(plan.tones, plan.sequence, DefaultThreadCount());
      if (auto error = open()) return error;
      RenderFast(plan, cache, writer, sink);
      break;
    }
  }
  return std::nullopt;
}

}  // namespace

// Should memory run out here, the writer, dropped on the way out, leaves the
// file as a failed write does.
std::optional<IoError> RenderPlan(const TonePlan& plan, const std::string& output_path,
                                  const RenderOptions& options) {
  StreamOpen stream = OpenIfStream(output_path);
  if (stream.error) return std::move(stream.error);
  if (stream.fd.valid()) return RenderPlanToStream(plan, std::move(stream.fd), output_path, options);
  // The buffer is allocated first, before any file is touched.
  OutputFile output;
  WavWriter writer(output, options.write_buffer_size);
  if (auto error = OpenThenRender(plan, writer, output, options, [&] { return output.Open(output_path); })) {
    return error;
  }
  return writer.Finish();
}

std::optional<IoError> RenderPlanToStream(const TonePlan& plan, UniqueFd stream, std::string name,
                                          const RenderOptions& options) {
  StreamSink sink(std::move(stream), std::move(name));
  WavWriter writer(sink, options.write_buffer_size);
  if (auto error = OpenThenRender(plan, writer, sink, options, [] { return std::optional<IoError>(); })) {
    return error;
  }
  return writer.Finish();
}

std::optional<IoError> RenderScore(std::string score_path, const Tables& tables, std::string output_path,
                                   const RenderOptions& options) {
  return RenderBetween({std::move(score_path)}, tables, {std::move(output_path)}, options);
}

std::optional<IoError> RenderBetween(ScoreInput score, const Tables& tables, WavOutput output,
                                     const RenderOptions& options) {
  std::string* in_hand = &score.name;
  try {
    TonePlan plan;
    {
      ScoreRead read = score.standard_input ? ReadScoreLineFrom(STDIN_FILENO, score.name, false)
                                            : ReadScoreLine(score.name);
      if (read.error) return std::move(read.error);
      plan = PlanTones(read.line, tables);
    }  // the line is released here: the plan is all that the render needs
    in_hand = &output.name;
    if (output.standard_output) {
      return RenderPlanToStream(plan, UniqueFd(STDOUT_FILENO), output.name, options);
    }
    return RenderPlan(plan, output.name, options);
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
