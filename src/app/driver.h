#pragma once
// One render of the program: a score file (or standard input) read and
// planned, then rendered by the one pipeline (render/render.h) into a WAV file
// (or standard output).

#include <cstddef>
#include <optional>
#include <string>

#include "encode/audio_format.h"
#include "explain/score_problems.h"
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
  // The output's format: WAV, as written by the WAV writer, or one of the
  // encoded formats (encode/sample_encoder.h).
  AudioFormat format = AudioFormat::Wav;
};

// The benchmark's yardstick (tonerender-reference): every tone rendered afresh
// and written through a plain 4096-byte buffer (a page), as a straightforward
// writer would, without reserving room first.
inline constexpr RenderOptions ReferenceOptions{Synthesis::Reference, 4096, false, AudioFormat::Wav};

// The render in its order: the first line of the score file `score_path` is
// read and the file closed, the line planned and released, the render's
// memory taken, and only then is the WAV file at `output_path` opened and
// written. A score that cannot be read or planned ends the render before the
// output is opened. Running out of memory is reported against the file in
// hand: the score while it is read and planned, the output from then on.
[[nodiscard]] std::optional<IoError> RenderScore(std::string score_path, std::string output_path,
                                                 const RenderOptions& options);

// The second half of RenderScore: the planned score written into the WAV file
// at `output_path` (render/file_sink.h). The file is left as it was when
// it cannot be opened; a failure part-way stops the render and leaves both
// size fields of an older file written in place at 0, and a file the run
// made never appears (io/output_file.h). A path that names a stream is
// written as RenderPlanToStream does. An encoded format goes through the
// same output, its bytes the encoder's (encode/encoded_sink.h).
[[nodiscard]] std::optional<IoError> RenderPlan(const TonePlan& plan, const std::string& output_path,
                                                const RenderOptions& options);

// The planned score written from start to end into `stream`, which cannot
// seek, named `name` in errors: the sizes in the header are the plan's. A
// format that needs to seek (NeedsSeekableOutput) fails with ESPIPE before
// a byte is written.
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

// What a render learns of its score's fields, when asked: the problems are
// counted once the score is read, and with `strict` a score that has any is
// not rendered, its output not even opened.
struct ScoreCheck {
  bool strict = false;
  ScoreProblems found;
};

// The first line of `score` read and planned into `plan`, the line released:
// the first half of every render. A score that cannot be read is its error.
// With `check`, the score's problems are counted into it first, and with
// check->strict a score that has any is not planned: `plan` stays empty.
[[nodiscard]] std::optional<IoError> PlanScore(const ScoreInput& score, TonePlan& plan,
                                               ScoreCheck* check = nullptr);

// RenderScore between any input and output. An output that cannot seek
// (standard output, a FIFO; io/stream_sink.h) is written as a stream: the
// header carries the sizes worked out from the plan, and nothing is seeked.
// With `check`, the score's problems are counted into it first.
[[nodiscard]] std::optional<IoError> RenderBetween(ScoreInput score, WavOutput output,
                                                   const RenderOptions& options, ScoreCheck* check = nullptr);

}  // namespace tonerender
