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
#include <vector>

#include "app/command_line.h"
#include "app/driver.h"
#include "device/device_failure.h"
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

// A score with fields that do nothing or silent notes, for main to print
// after the run: a warning after a render (status 0), the reason nothing was
// rendered under --strict (status 1), or, after --check printed them, only
// the status 1.
struct Slips {
  enum class Then { Warn, Refuse, Checked };
  std::string name;      // the score in messages
  std::string argument;  // the score as given on the command line, for the --explain hint
  ScoreProblems problems;
  Then then = Then::Warn;
};

// A run that a stop signal ended (SIGINT, SIGTERM; app/play.h): main ends
// the program by the same signal.
struct Stopped {
  int signal;
};

// Why a run ended early, or what it has to say of its score, for main to
// print. An IoError of EPIPE on the output means its reader went away. A
// DeviceFailure is printed "DEVICE: REASON".
using RunError = std::variant<IoError, Refusal, UnreadableInput, Slips, DeviceFailure, Stopped>;

// Where the WAV file goes when no -o is given: beside the score, under its
// name with its extension, if any, replaced by ".wav" ("songs/tune.txt" ->
// "songs/tune.wav", "tune" -> "tune.wav", ".tune" -> ".tune.wav").
std::string WavBesideScore(std::string_view score_path);

// The same with `extension` (with its dot) in place of ".wav".
std::string BesideScore(std::string_view score_path, std::string_view extension);

// Renders, explains or checks as `line` says (Action::Render, Explain or
// Check), or writes a MIDI file (line.midi) or imports one (Action::Import).
// Reading and writing follow RenderBetween; --explain and --check write to
// standard output. A render's slips come back unless -q, and never for the
// program as it always was. With --play, plays (app/play.h) and writes the
// WAV file only when -o names one; with --watch too, plays every render and
// writes its WAV file as --watch alone does (PlayingRender). Running out of
// memory before a file is in hand is an IoError without a path. An encoded
// format whose library cannot be loaded is refused before the score is read
// (EncoderUnavailable).
[[nodiscard]] std::optional<RunError> RunCommand(const CommandLine& line, const char* argv0,
                                                 const RenderOptions& options);

// True when -o's `output` names a directory: it ends in '/', or a directory
// stands there.
bool NamesDirectory(const std::string& output);

// What is wrong with the outputs of a command line of several scores, or of
// one into a directory, before anything is read or written: -o FILE (not a
// directory) with several scores, or two scores that would write the same
// file. The message is a usage error's.
[[nodiscard]] std::optional<std::string> ClashingOutputs(const CommandLine& line);

// RunCommand of each score of `line` (the first and more_scores), up to as
// many at once as there are processors, each with every rule of one run.
// Returns each run's outcome in the order of the scores. With several
// scores, --explain heads each score's explanation with its name.
[[nodiscard]] std::vector<std::optional<RunError>> RunCommands(const CommandLine& line, const char* argv0,
                                                               const RenderOptions& options);

}  // namespace tonerender
