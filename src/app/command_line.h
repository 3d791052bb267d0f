#pragma once
// The program's arguments, read strictly in the GNU style:
//   tonerender [OPTION]... [SCORE]
// Options and the one SCORE may come in any order; "--" ends the options; a
// long option may be cut short while it stays unambiguous ("--out"), and its
// value follows "=" or comes as the next argument; short options may be
// bundled ("-Vh"), and -o takes the rest of its argument or the next one.
// --help and --version end the reading where they stand.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace tonerender {

enum class Action {
  Render,   // the WAV file
  Explain,  // what every field did, rendered nothing
  Help,
  Version,
};

enum class ExplainFormat { Text, Json };

struct CommandLine {
  Action action = Action::Render;
  ExplainFormat format = ExplainFormat::Text;
  std::optional<std::string> score;   // SCORE as given; "-" is standard input
  std::optional<std::string> output;  // -o FILE as given; "-" is standard output
  bool play = false;                  // --play: on the sound device, and into -o's output only
  std::string device = "default";     // --device=NAME: the ALSA device that --play plays on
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
