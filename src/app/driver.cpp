#include "app/driver.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "app/program_directory.h"
#include "audio/tone.h"
#include "audio/tone_cache.h"
#include "audio/wav_writer.h"
#include "encode/sample_encoder.h"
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

void RenderFast(const TonePlan& plan, WavWriter& writer, ByteSink& sink) {
  // All of the cache's memory is taken before the header goes out: should it
  // run short, the file is left as it was. The tones are then rendered while
  // the first ones are written.
  ToneCache cache(plan.tones, plan.sequence, DefaultThreadCount());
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

void RenderWith(const TonePlan& plan, WavWriter& writer, ByteSink& sink, const RenderOptions& options) {
  switch (options.synthesis) {
    case Synthesis::Reference:
      RenderReference(plan, writer, sink);
      break;
    case Synthesis::Fast:
      RenderFast(plan, writer, sink);
      break;
  }
}

// The plan through an encoder of `format` into `sink`, opened: the tone cache
// takes its memory first, as for WAV, and the encoder then takes each run as
// it comes, while the cache renders the later tones.
std::optional<IoError> RenderEncoded(const TonePlan& plan, AudioFormat format, ByteSink& sink,
                                     const RenderOptions& options) {
  std::optional<ToneCache> cache;
  if (options.synthesis == Synthesis::Fast) cache.emplace(plan.tones, plan.sequence, DefaultThreadCount());
  int error_number = 0;
  const std::unique_ptr<SampleEncoder> encoder =
      OpenEncoder(format, sink, PlanSampleCount(plan), error_number);
  if (!encoder) return IoError{sink.TakeName(), error_number};
  if (cache) {
    TakeRuns(
        plan, *cache, [] {},
        [&](std::span<const std::int16_t> run, bool) {
          encoder->Append(run);
          return !encoder->failed();
        });
  } else {
    for (const std::uint16_t index : plan.sequence) {
      if (encoder->failed()) break;
      RenderTone(plan.tones[index].frequency, plan.tones[index].duration, *encoder);
    }
  }
  return encoder->Finish();
}

}  // namespace

// Should memory run out here, the writer, dropped on the way out, leaves the
// file as a failed write does.
std::optional<IoError> RenderPlan(const TonePlan& plan, const std::string& output_path,
                                  const RenderOptions& options) {
  StreamOpen stream = OpenIfStream(output_path);
  if (stream.error) return std::move(stream.error);
  if (stream.fd.valid()) return RenderPlanToStream(plan, std::move(stream.fd), output_path, options);
  if (options.format != AudioFormat::Wav) {
    OutputFile output;
    if (auto error = output.Open(output_path)) return error;
    return RenderEncoded(plan, options.format, output, options);
  }
  // The buffer is allocated first, before any file is touched.
  OutputFile output;
  WavWriter writer(output, options.write_buffer_size);
  if (auto error = output.Open(output_path)) return error;
  RenderWith(plan, writer, output, options);
  return writer.Finish();
}

std::optional<IoError> RenderPlanToStream(const TonePlan& plan, UniqueFd stream, std::string name,
                                          const RenderOptions& options) {
  if (NeedsSeekableOutput(options.format)) return IoError{std::move(name), ESPIPE};
  StreamSink sink(std::move(stream), std::move(name));
  if (options.format != AudioFormat::Wav) return RenderEncoded(plan, options.format, sink, options);
  WavWriter writer(sink, options.write_buffer_size);
  RenderWith(plan, writer, sink, options);
  return writer.Finish();
}

std::optional<IoError> RenderScore(std::string score_path, const Tables& tables, std::string output_path,
                                   const RenderOptions& options) {
  return RenderBetween({std::move(score_path)}, tables, {std::move(output_path)}, options);
}

std::optional<IoError> RenderBetween(ScoreInput score, const Tables& tables, WavOutput output,
                                     const RenderOptions& options, ScoreCheck* check) {
  std::string* in_hand = &score.name;
  try {
    TonePlan plan;
    {
      ScoreRead read = score.standard_input ? ReadScoreLineFrom(STDIN_FILENO, score.name, false)
                                            : ReadScoreLine(score.name);
      if (read.error) return std::move(read.error);
      if (check != nullptr) {
        check->found = CountProblems(read.line, tables);
        if (check->strict && check->found.any()) return std::nullopt;
      }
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
