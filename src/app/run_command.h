#pragma once
// A run of the program: the score and the output its arguments name, rendered
// or explained. A command line that names neither (no arguments, or a lone
// "--") is the program as it always was: notes.txt from the working
// directory into sound.wav beside the executable, refusing only an output
// that is the score itself.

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

// Input that was read but makes no sense (an imported file): printed
// "NAME: WHY".
struct UnreadableInput {
  std::string name;
  std::string why;
};

// Why a run ended early, for main to print. An IoError of EPIPE on the
// output means its reader went away.
using RunError = std::variant<IoError, Refusal, UnreadableInput>;

// Where the WAV file goes when no -o is given: beside the score, under its
// name with its extension, if any, replaced by ".wav" ("songs/tune.txt" ->
// "songs/tune.wav", "tune" -> "tune.wav", ".tune" -> ".tune.wav").
std::string WavBesideScore(std::string_view score_path);

// Where the MIDI file goes when no -o is given: WavBesideScore's name with
// ".mid" in place of ".wav".
std::string MidiBesideScore(std::string_view score_path);

// Renders or explains as `line` says (Action::Render or Action::Explain), or
// writes a MIDI file (line.midi) or imports one (Action::Import).
// Reading and writing follow RenderBetween; --explain writes to standard
// output. Running out of memory before a file is in hand is an IoError
// without a path.
[[nodiscard]] std::optional<RunError> RunCommand(const CommandLine& line, const char* argv0,
                                                 const RenderOptions& options);

}  // namespace tonerender
