#include "app/command_line.h"

#include <array>
#include <vector>

#include "io/io_error.h"
#include "tonerender/version.h"

namespace tonerender {
namespace {

// An argument as it may appear in a message: quoted, and unable to steer
// the terminal.
std::string Quoted(std::string_view argument) {
  std::string quoted(1, '\'');
  quoted += EscapedForTerminal(argument);
  quoted += '\'';
  return quoted;
}

enum class LongOption { Output, Explain, Help, Version, Play, Device };

struct LongName {
  std::string_view name;
  LongOption option;
};

constexpr std::array<LongName, 6> LongNames = {{
    {"output", LongOption::Output},
    {"explain", LongOption::Explain},
    {"help", LongOption::Help},
    {"version", LongOption::Version},
    {"play", LongOption::Play},
    {"device", LongOption::Device},
}};

class Reader {
 public:
  explicit Reader(std::span<const char* const> args) : args_(args) {}

  std::variant<CommandLine, UsageError> Read() {
    bool options_ended = false;
    for (next_ = 0; next_ < args_.size();) {
      const std::string_view arg = args_[next_++];
      if (!options_ended && arg == "--") {
        options_ended = true;
      } else if (!options_ended && arg.size() > 2 && arg.starts_with("--")) {
        if (!Long(arg.substr(2))) break;
      } else if (!options_ended && arg.size() > 1 && arg.front() == '-') {
        if (!Shorts(arg.substr(1))) break;
      } else {
        operands_.emplace_back(arg);
      }
      if (error_ || line_.action == Action::Help || line_.action == Action::Version) break;
    }
    if (error_) return *error_;
    if (line_.action == Action::Help || line_.action == Action::Version) return line_;
    if (operands_.size() > 1) return UsageError{"extra operand " + Quoted(operands_[1])};
    if (!operands_.empty()) line_.score = operands_.front();
    if (line_.score && line_.score->empty()) return UsageError{"the score's name is empty"};
    if (line_.output && line_.output->empty()) return UsageError{"the output's name is empty"};
    if (line_.action == Action::Explain && line_.output) {
      return UsageError{"--explain writes no WAV file: it takes no --output"};
    }
    if (line_.play && line_.action == Action::Explain)
      return UsageError{"--explain plays nothing: it takes no --play"};
    if (device_given_ && !line_.play)
      return UsageError{"--device chooses where --play plays: give --play too"};
    if (line_.device.empty()) return UsageError{"the device's name is empty"};
    return line_;
  }

 private:
  // Each returns false once the reading is to stop (an error, help, version).
  bool Long(std::string_view body) {
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const std::optional<std::string_view> value =
        equals == std::string_view::npos ? std::nullopt : std::optional(body.substr(equals + 1));
    const LongName* found = nullptr;
    for (const LongName& candidate : LongNames) {
      if (candidate.name == name) {
        found = &candidate;
        break;
      }
      if (candidate.name.starts_with(name)) {
        if (found != nullptr)
          return Fail("option " + Quoted(std::string("--").append(name)) + " is ambiguous");
        found = &candidate;
      }
    }
    if (found == nullptr) return Fail("unrecognized option " + Quoted(std::string("--").append(name)));
    const std::string full = Quoted(std::string("--").append(found->name));
    switch (found->option) {
      case LongOption::Output:
        if (value) return SetOutput(*value);
        if (next_ == args_.size()) return Fail("option " + full + " requires an argument");
        return SetOutput(args_[next_++]);
      case LongOption::Explain:
        if (!value || *value == "text") return SetExplain(ExplainFormat::Text);
        if (*value == "json") return SetExplain(ExplainFormat::Json);
        return Fail("invalid argument " + Quoted(*value) + " for " + full + " (text or json)");
      case LongOption::Play:
        if (value) return Fail("option " + full + " doesn't allow an argument");
        line_.play = true;
        return true;
      case LongOption::Device:
        if (device_given_) return Fail("--device given twice");
        device_given_ = true;
        if (value) {
          line_.device = std::string(*value);
          return true;
        }
        if (next_ == args_.size()) return Fail("option " + full + " requires an argument");
        line_.device = args_[next_++];
        return true;
      case LongOption::Help:
      case LongOption::Version:
        if (value) return Fail("option " + full + " doesn't allow an argument");
        line_.action = found->option == LongOption::Help ? Action::Help : Action::Version;
        return false;
    }
    return true;
  }

  bool Shorts(std::string_view letters) {
    for (std::size_t i = 0; i < letters.size(); ++i) {
      switch (letters[i]) {
        case 'h':
          line_.action = Action::Help;
          return false;
        case 'V':
          line_.action = Action::Version;
          return false;
        case 'o':
          if (i + 1 < letters.size()) return SetOutput(letters.substr(i + 1));
          if (next_ == args_.size()) return Fail("option requires an argument -- 'o'");
          return SetOutput(args_[next_++]);
        default:
          return Fail("invalid option -- " + Quoted(letters.substr(i, 1)));
      }
    }
    return true;
  }

  bool SetOutput(std::string_view value) {
    if (line_.output) return Fail("--output given twice");
    line_.output = std::string(value);
    return true;
  }

  bool SetExplain(ExplainFormat format) {
    line_.action = Action::Explain;
    line_.format = format;
    return true;
  }

  bool Fail(std::string message) {
    error_ = UsageError{std::move(message)};
    return false;
  }

  std::span<const char* const> args_;
  std::size_t next_ = 0;
  CommandLine line_;
  std::vector<std::string> operands_;
  std::optional<UsageError> error_;
  bool device_given_ = false;
};

}  // namespace

std::variant<CommandLine, UsageError> ReadCommandLine(std::span<const char* const> args) {
  return Reader(args).Read();
}

std::string_view HelpText() {
  return "Usage: tonerender [OPTION]... [SCORE]\n"
         "Render the first line of SCORE, comma-separated notes, lengths and tempos,\n"
         "into a 16-bit mono 44100 Hz WAV file.\n"
         "\n"
         "With SCORE and no -o, the WAV file goes beside the score under its name,\n"
         "with .wav as its extension (songs/tune.txt -> songs/tune.wav). SCORE - is\n"
         "standard input, and the WAV file then goes to standard output. With no\n"
         "SCORE, notes.txt in the working directory is read; with no SCORE and no\n"
         "-o, the WAV file is sound.wav beside the program.\n"
         "\n"
         "  -o, --output=FILE   write the WAV file to FILE; - is standard output,\n"
         "                      which must not be a terminal\n"
         "      --play          play the score on the sound device as it renders;\n"
         "                      a WAV file is written too only when -o names one\n"
         "      --device=NAME   the ALSA device that --play plays on (default:\n"
         "                      the system's default device)\n"
         "      --explain[=FORMAT]  render nothing; print what every field did and\n"
         "                      why a field is silent or does nothing, as aligned\n"
         "                      text or, with FORMAT json, as JSON\n"
         "  -h, --help          print this help and exit\n"
         "  -V, --version       print the version and exit\n"
         "\n"
         "Exit status: 0 on success, 1 when a file cannot be read or written or the\n"
         "sound device cannot play, 2 when the command line is wrong. Ctrl+C or\n"
         "SIGTERM stops --play at once, and the program ends by that signal\n"
         "(status 130 or 143 in a shell).\n"
         "\n"
         "Examples:\n"
         "  tonerender -o - tune.txt | aplay\n"
         "  tonerender --explain tune.txt\n"
         "  tonerender --play tune.txt\n";
}

std::string VersionLine() { return std::string("tonerender ") + TONERENDER_VERSION_STRING; }

}  // namespace tonerender
