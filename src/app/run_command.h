#pragma once
// A run of the program with arguments: the score and the output they name,
// rendered or explained. The run without arguments is RunProgram
// (driver.h), unchanged.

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

// The same with `extension` (with its dot) in place of ".wav".
std::string BesideScore(std::string_view score_path, std::string_view extension);

// Renders or explains as `line` says (Action::Render or Action::Explain).
// Reading and writing follow RenderBetween; --explain writes to standard
// output.
std::optional<RunError> RunCommand(const CommandLine& line, const char* argv0, const RenderOptions& options);

}  // namespace tonerender
