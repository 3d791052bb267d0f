#pragma once
// A run of the program: the score and the output its arguments name, rendered
// or explained. A command line that names neither (no arguments, or a lone
// "--") is the program as it always was: notes.txt from the working
// directory into sound.wav beside the executable, with no output refused.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/command_line.h"
#include "app/driver.h"
#include "device/alsa_sink.h"
#include "io/io_error.h"

namespace tonerender {

// An output refused before anything is read: printed "NAME: WHY".
struct Refusal {
  std::string name;
  std::string_view why;
};

// A run that a stop signal ended (SIGINT, SIGTERM; app/play.h): main ends
// the program by the same signal.
struct Stopped {
  int signal;
};

// Why a run ended early, for main to print. An IoError of EPIPE on the
// output means its reader went away. A DeviceFailure is printed
// "DEVICE: REASON".
using RunError = std::variant<IoError, Refusal, DeviceFailure, Stopped>;

// Where the WAV file goes when no -o is given: beside the score, under its
// name with its extension, if any, replaced by ".wav" ("songs/tune.txt" ->
// "songs/tune.wav", "tune" -> "tune.wav", ".tune" -> ".tune.wav").
std::string WavBesideScore(std::string_view score_path);

// Renders or explains as `line` says (Action::Render or Action::Explain);
// with --play, plays (app/play.h) and writes the WAV file only when -o names one.
// Reading and writing follow RenderBetween; --explain writes to standard
// output. Running out of memory before a file is in hand is an IoError
// without a path.
[[nodiscard]] std::optional<RunError> RunCommand(const CommandLine& line, const char* argv0,
                                                 const RenderOptions& options);

}  // namespace tonerender
