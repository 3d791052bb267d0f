#pragma once
// The program's arguments, read strictly in the GNU style:
//   tonerender [OPTION]... [SCORE]...
// Options and the SCOREs may come in any order; "--" ends the options; a
// long option may be cut short while it stays unambiguous ("--out"), and its
// value follows "=" or comes as the next argument; short options may be
// bundled ("-Vh"), and -o takes the rest of its argument or the next one.
// --help and --version end the reading where they stand.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "encode/audio_format.h"

namespace tonerender {

enum class Action {
  Render,   // the WAV file
  Explain,  // what every field did, rendered nothing
  Import,   // a MIDI file or ringtone text written as a score
  Check,    // one diagnostic per field that does nothing or is silent, rendered nothing
  Lsp,      // the language server on standard input and output
  Help,
  Version,
};

enum class ExplainFormat { Text, Json };

enum class ImportKind { Midi, Rtttl };

struct CommandLine {
  Action action = Action::Render;
  ExplainFormat format = ExplainFormat::Text;
  std::optional<std::string> score;      // the first SCORE as given; "-" is standard input
  std::vector<std::string> more_scores;  // the SCOREs after the first, in order; never "-"
  std::optional<std::string> output;     // -o FILE as given; "-" is standard output
  // The output's format: --format's, else the one -o's extension names
  // (FormatOfPath), else WAV.
  AudioFormat audio_format = AudioFormat::Wav;
  bool audio_format_given = false;  // by --format
  // Render: a Standard MIDI File in place of the sound file, for
  // --format=midi or an output named *.mid or *.midi (in any case).
  bool midi = false;
  // Import: the file (--import FILE, "-" standard input), its kind (--from,
  // else from the extension: .mid/.midi, .rtttl/.txt), the MIDI track and
  // channel asked for (counted from 1), and --quiet's summary in place of
  // the report's lines.
  std::optional<std::string> import;
  ImportKind from = ImportKind::Midi;
  std::optional<unsigned> track;
  std::optional<unsigned> channel;
  bool quiet = false;              // -q: no warning about the score's fields; import's summary
  bool strict = false;             // --strict: a score with fields that do nothing is not rendered
  bool watch = false;              // --watch: rendered again on every save of SCORE
  bool play = false;               // --play: on the sound device, and into -o's output only
  std::string device = "default";  // --device=NAME: the ALSA device that --play plays on
};

// A command line that cannot be run: `message` is the line after
// "tonerender: ", without a line end.
struct UsageError {
  std::string message;
};

// `args` are the arguments after the program's name. No arguments at all is
// a CommandLine with nothing set, as is a lone "--".
[[nodiscard]] std::variant<CommandLine, UsageError> ReadCommandLine(std::span<const char* const> args);

// --help's text, ending with a line end.
std::string_view HelpText();

// --version's line, "tonerender VERSION", without the line end.
std::string VersionLine();

}  // namespace tonerender
