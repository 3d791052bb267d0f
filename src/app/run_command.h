#pragma once
// A run of the program with arguments: the score and the output they name,
// rendered or explained. The run without arguments is RunProgram
// (driver.h), after the one refusal it has (RefusedProgramOutput).

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/command_line.h"
#include "app/driver.h"
#include "io/io_error.h"

namespace tonerender {

// An output refused before anything is read: printed "NAME: WHY".
struct Refusal {
  std::string name;
  std::string_view why;
};

// Why a run ended early, for main to print. An IoError of EPIPE on the
// output means its reader went away.
using RunError = std::variant<IoError, Refusal>;

// Where the WAV file goes when no -o is given: beside the score, under its
// name with its extension, if any, replaced by ".wav" ("songs/tune.txt" ->
// "songs/tune.wav", "tune" -> "tune.wav", ".tune" -> ".tune.wav").
std::string WavBesideScore(std::string_view score_path);

// The one refusal of the call without arguments (RunProgram): a sound.wav
// beside the program that is notes.txt itself, through a link or a hard
// link, is never written over.
std::optional<Refusal> RefusedProgramOutput(const char* argv0);

// Renders or explains as `line` says (Action::Render or Action::Explain).
// Reading and writing follow RenderBetween; --explain writes to standard
// output.
std::optional<RunError> RunCommand(const CommandLine& line, const char* argv0, const RenderOptions& options);

}  // namespace tonerender
