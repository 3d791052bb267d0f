#pragma once
// One run of the program: "notes.txt" from the working directory rendered
// into "sound.wav" beside the executable.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "encode/audio_format.h"
#include "explain/score_problems.h"
#include "io/io_error.h"
#include "io/unique_fd.h"
#include "score/text.h"
#include "score/token_meanings.h"

namespace tonerender {

inline constexpr const char* ScoreFileName = "notes.txt";
inline constexpr const char* OutputFileName = "sound.wav";

enum class Synthesis {
  Fast,       // each distinct tone once: grouped in vector lanes, on threads, written from memory
  Reference,  // every tone rendered afresh, sample by sample
};

// The program's write buffer, for the header and the runs too short to be a
// piece of a writev of their own (WavWriter::SmallRunBytes): fewer, larger
// writes gather them. Longer runs go out straight from the tone cache.
inline constexpr std::size_t FastWriteBufferSize = std::size_t{256} << 10;

struct RenderOptions {
  Synthesis synthesis = Synthesis::Fast;
  std::size_t write_buffer_size = FastWriteBufferSize;
  // The output's format: WAV, as written by the WAV writer, or one of the
  // encoded formats (encode/sample_encoder.h).
  AudioFormat format = AudioFormat::Wav;
};

// The benchmark's yardstick (tonerender-reference): every tone rendered afresh
// and written through a plain 4096-byte buffer (a page), as a straightforward
// writer would.
inline constexpr RenderOptions ReferenceOptions{Synthesis::Reference, 4096};

// The render in its order: the first line of the score file `score_path` is
// read and the file closed, the line planned and released, and only then is
// the WAV file at `output_path` opened and written. A score that cannot be
// read or planned ends the render before the output is opened. Running out of
// memory is reported against the file in hand: the score while it is read and
// planned, the output from its opening on.
std::optional<IoError> RenderScore(std::string score_path, const Tables& tables, std::string output_path,
                                   const RenderOptions& options);

struct TonePlan;

// The second half of RenderScore: the planned score written into the WAV file
// at `output_path`. The file is left as it was when it cannot be opened; a
// failure part-way stops the render and leaves both size fields of the partial
// file at 0. A path that names a stream is written as RenderPlanToStream does.
// An encoded format goes through the same output file, its bytes the
// encoder's; a failure part-way leaves what was written.
std::optional<IoError> RenderPlan(const TonePlan& plan, const std::string& output_path,
                                  const RenderOptions& options);

// The planned score written from start to end into `stream`, which cannot
// seek, named `name` in errors: the sizes in the header are the plan's. A
// format that needs to seek (NeedsSeekableOutput) fails with ESPIPE before
// a byte is written.
std::optional<IoError> RenderPlanToStream(const TonePlan& plan, UniqueFd stream, std::string name,
                                          const RenderOptions& options);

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

// RenderScore between any input and output. An output that cannot seek
// (standard output, a FIFO; io/stream_sink.h) is written as a stream: the
// header carries the sizes worked out from the plan, and nothing is seeked.
// With `check`, the score's problems are counted into it first.
std::optional<IoError> RenderBetween(ScoreInput score, const Tables& tables, WavOutput output,
                                     const RenderOptions& options, ScoreCheck* check = nullptr);

// The whole run: tables, program directory, then RenderScore of ScoreFileName
// into the program directory's OutputFileName. Running out of memory before
// the score is opened is reported without a path.
std::optional<IoError> RunProgram(const char* argv0, const RenderOptions& options);

}  // namespace tonerender
