#pragma once
// One render of the program: a score file (or standard input) read and
// planned, then rendered by the one pipeline (render/render.h) into a WAV file
// (or standard output).

#include <cstddef>
#include <optional>
#include <string>

#include "io/io_error.h"
#include "io/unique_fd.h"
#include "render/render.h"
#include "render/tone_plan.h"

namespace tonerender {

inline constexpr const char* ScoreFileName = "notes.txt";
inline constexpr const char* OutputFileName = "sound.wav";

// The program's write buffer, for the header and the runs too short to be a
// piece of a writev of their own (WavWriter::SmallRunBytes): fewer, larger
// writes gather them. Longer runs go out straight from the tone cache.
inline constexpr std::size_t FastWriteBufferSize = std::size_t{256} << 10;

struct RenderOptions {
  Synthesis synthesis = Synthesis::Fast;
  std::size_t write_buffer_size = FastWriteBufferSize;
  // Room for the whole file reserved up front (ByteSink::Reserve).
  bool reserve = true;
};

// The benchmark's yardstick (tonerender-reference): every tone rendered afresh
// and written through a plain 4096-byte buffer (a page), as a straightforward
// writer would, without reserving room first.
inline constexpr RenderOptions ReferenceOptions{Synthesis::Reference, 4096, false};

// The render in its order: the first line of the score file `score_path` is
// read and the file closed, the line planned and released, the render's
// memory taken, and only then is the WAV file at `output_path` opened and
// written. A score that cannot be read or planned ends the render before the
// output is opened. Running out of memory is reported against the file in
// hand: the score while it is read and planned, the output from then on.
[[nodiscard]] std::optional<IoError> RenderScore(std::string score_path, std::string output_path,
                                                 const RenderOptions& options);

// The second half of RenderScore: the planned score written into the WAV file
// at `output_path` (render/wav_file_sink.h). The file is left as it was when
// it cannot be opened; a failure part-way stops the render and leaves both
// size fields of the partial file at 0. A path that names a stream is written
// as RenderPlanToStream does.
[[nodiscard]] std::optional<IoError> RenderPlan(const TonePlan& plan, const std::string& output_path,
                                                const RenderOptions& options);

// The planned score written from start to end into `stream`, which cannot
// seek, named `name` in errors: the sizes in the header are the plan's.
[[nodiscard]] std::optional<IoError> RenderPlanToStream(const TonePlan& plan, UniqueFd stream,
                                                        std::string name, const RenderOptions& options);

// Where a run reads and writes: a file at a path, or, with the flag set, the
// standard stream named `name` in errors.
struct ScoreInput {
  std::string name;
  bool standard_input = false;
};
struct WavOutput {
  std::string name;
  bool standard_output = false;
};

// The names of the standard streams in messages.
inline constexpr const char* StandardInputName = "standard input";
inline constexpr const char* StandardOutputName = "standard output";

// The first line of `score` read and planned into `plan`, the line released:
// the first half of every render. A score that cannot be read is its error.
[[nodiscard]] std::optional<IoError> PlanScore(const ScoreInput& score, TonePlan& plan);

// RenderScore between any input and output. An output that cannot seek
// (standard output, a FIFO; io/stream_sink.h) is written as a stream: the
// header carries the sizes worked out from the plan, and nothing is seeked.
[[nodiscard]] std::optional<IoError> RenderBetween(ScoreInput score, WavOutput output,
                                                   const RenderOptions& options);

}  // namespace tonerender
