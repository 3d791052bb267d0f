/*
 * Turns the program's arguments into a CommandLine to act on, or into a UsageError with the
 * sentence to show. One pass over the arguments fills the line and collects the operands, stopping
 * at the first error or at a request for help or the version. Rules that involve several options
 * are checked after the pass, when all that was given is known. Their order matters twice over: it
 * decides which message wins, and the bridge checks settle the import action and the MIDI flag
 * that later checks read. The help text and the version line are kept here as well.
 */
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

// What a long name stands for, so that Long can switch on the option once an abbreviation has been
// resolved.
enum class LongOption {
  Output,
  Explain,
  Format,
  Check,
  Import,
  From,
  Track,
  Channel,
  Quiet,
  Strict,
  Watch,
  Lsp,
  Play,
  Device,
  Help,
  Version
};

// Names are held without their two dashes, as Long compares them after the dashes are cut off.
struct LongName {
  std::string_view name;
  LongOption option;
};

// No name here is the beginning of another. One that was would have to stand before the longer
// names, or Long could meet two of those first and call the option ambiguous before reaching the
// exact match.
constexpr std::array<LongName, 16> LongNames = {{
    {"output", LongOption::Output},
    {"explain", LongOption::Explain},
    {"format", LongOption::Format},
    {"check", LongOption::Check},
    {"import", LongOption::Import},
    {"from", LongOption::From},
    {"track", LongOption::Track},
    {"channel", LongOption::Channel},
    {"quiet", LongOption::Quiet},
    {"strict", LongOption::Strict},
    {"watch", LongOption::Watch},
    {"help", LongOption::Help},
    {"lsp", LongOption::Lsp},
    {"version", LongOption::Version},
    {"play", LongOption::Play},
    {"device", LongOption::Device},
}};

// "wav, flac, ...": the formats' names.
std::string FormatList() {
  std::string list;
  for (const FormatName& entry : FormatNames()) {
    if (!list.empty()) list += ", ";
    list += entry.name;
  }
  return list;
}

// Holds the state of one reading. An option that takes the following argument as its value moves
// next_ past it, so the loop in Read does not see the value again. The option methods return false
// to end the pass, with error_ set for a failure and with error_ empty for help and version. Use a
// Reader for one Read: a second would add to the operands and options of the first.
class Reader {
 public:
  // The arguments are borrowed, so they must outlive the reading.
  explicit Reader(std::span<const char* const> args) : args_(args) {}

  // Returns in order of precedence: an error from the pass, then help or version, which skip the
  // remaining checks, then the rules for operands and output, and last what the chosen action
  // allows.
  std::variant<CommandLine, UsageError> Read() {
    bool options_ended = false;
    for (next_ = 0; next_ < args_.size();) {
      const std::string_view arg = args_[next_++];
      // The first -- is dropped and turns what follows into operands, so "-- -x.txt" names the
      // score -x.txt. A second -- is an operand itself.
      if (!options_ended && arg == "--") {
        options_ended = true;
      } else if (!options_ended && arg.size() > 2 && arg.starts_with("--")) {
        if (!Long(arg.substr(2))) break;
      } else if (!options_ended && arg.size() > 1 && arg.front() == '-') {
        if (!Shorts(arg.substr(1))) break;
      } else {
        // Besides plain names, a lone - lands here because it is too short for the option tests,
        // and so does an empty argument, which is refused after the pass.
        operands_.emplace_back(arg);
      }
      if (error_ || line_.action == Action::Help || line_.action == Action::Version) break;
    }
    // The error goes first because the pass may have stopped before a later --help: "--bogus
    // --help" reports the error, while "--help --bogus" prints the help.
    if (error_) return *error_;
    if (line_.action == Action::Help || line_.action == Action::Version) return line_;
    // The first operand is the score and the others follow in more_scores, so a, b, c give score a
    // and more_scores b, c. With no operand score stays unset, which is different from an empty
    // name.
    if (!operands_.empty()) line_.score = operands_.front();
    if (operands_.size() > 1) line_.more_scores.assign(operands_.begin() + 1, operands_.end());
    for (const std::string& operand : operands_) {
      if (operand.empty()) return UsageError{"the score's name is empty"};
      if (operand == "-" && operands_.size() > 1) {
        return UsageError{"standard input (-) cannot be one of several scores"};
      }
    }
    // Standard output is one stream and cannot keep the sound files of several scores apart.
    if (operands_.size() > 1 && line_.output && *line_.output == "-") {
      return UsageError{"several scores cannot all go to standard output: name a directory (-o DIR/)"};
    }
    if (line_.output && line_.output->empty()) return UsageError{"the output's name is empty"};
    if (line_.action == Action::Explain && line_.output) {
      return UsageError{"--explain writes no WAV file: it takes no --output"};
    }
    if (line_.action == Action::Lsp) {
      // Testing score is enough to catch several operands, since more_scores is filled only when
      // score is set.
      if (line_.output || line_.score) {
        return UsageError{"--lsp reads its documents from the editor: it takes no SCORE and no --output"};
      }
      return line_;
    }
    // Has to run before the checks below: it turns --import into an action, and an output named
    // *.mid into the MIDI flag that keeps the sound formats out of the choice.
    if (auto error = CheckBridges()) return *error;
    if (line_.action == Action::Import) {
      if (line_.watch) return UsageError{"--import renders nothing: it takes no --watch"};
      return line_;
    }
    // The action is now Render, Explain or Check. The messages using this name are for the last
    // two, so the value it gets for Render is never shown.
    const std::string_view reading = line_.action == Action::Explain ? "--explain" : "--check";
    if (line_.action != Action::Render && line_.output) {
      return UsageError{std::string(reading) + " writes no sound file: it takes no --output"};
    }
    if (line_.action != Action::Render && line_.audio_format_given) {
      return UsageError{std::string(reading) + " writes no sound file: it takes no --format"};
    }
    if (line_.action != Action::Render && line_.strict) {
      return UsageError{std::string(reading) + " renders nothing: it takes no --strict"};
    }
    // The extension chooses when no --format did: "-o tune.flac" gives FLAC, while "--format=wav
    // -o tune.flac" stays WAV. Standard output has no name to judge by and keeps the default.
    if (!line_.audio_format_given && !line_.midi && line_.output && *line_.output != "-") {
      const PathFormat chosen = FormatOfPath(*line_.output);
      // An extension of a known but unsupported sound format is an error, so that WAV data does
      // not end up under a name that promises something else.
      if (!chosen.refused_extension.empty()) {
        return UsageError{Quoted(*line_.output) + ": the " + std::string(chosen.refused_extension) +
                          " format is not written (formats: " + FormatList() + ")"};
      }
      line_.audio_format = chosen.format;
    }
    // Tested after the extension has been looked at, so that "-o tune.flac" is refused just as
    // --format=flac is.
    if (line_.audio_format != AudioFormat::Wav && !EncodedFormatsBuilt()) {
      return UsageError{"this tonerender was built without its encoders: it writes WAV only"};
    }
    if (line_.play) {
      if (line_.action == Action::Explain) return UsageError{"--explain plays nothing: it takes no --play"};
      if (line_.action == Action::Check) return UsageError{"--check plays nothing: it takes no --play"};
      if (!line_.more_scores.empty()) return UsageError{"--play plays one SCORE"};
      // The extension has already become a format or the MIDI flag, so "--play -o tune.mp3" is
      // refused here even without a --format.
      if (line_.midi || line_.audio_format != AudioFormat::Wav) {
        return UsageError{"--play writes WAV files only"};
      }
    }
    if (device_given_ && !line_.play)
      return UsageError{"--device chooses where --play plays: give --play too"};
    // This runs whether or not --device was given, so the default that CommandLine holds must not
    // be empty.
    if (line_.device.empty()) return UsageError{"the device's name is empty"};
    if (line_.watch) {
      if (line_.action == Action::Check) return UsageError{"--check renders nothing: it takes no --watch"};
      if (!line_.more_scores.empty()) return UsageError{"--watch watches one SCORE"};
      if (line_.midi || line_.audio_format != AudioFormat::Wav) {
        return UsageError{"--watch writes WAV files only"};
      }
      return CheckWatch();
    }
    return line_;
  }

 private:
  // Each returns false once the reading is to stop (an error, help, version).
  bool Long(std::string_view body) {
    // Splits at the first =, so "output=a=b" gives the name output and the value a=b. Without an =
    // the whole body is the name and there is no value; "output=" gives an empty value, which
    // still counts as given.
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const std::optional<std::string_view> value =
        equals == std::string_view::npos ? std::nullopt : std::optional(body.substr(equals + 1));
    const LongName* found = nullptr;
    // An exact name wins at once; otherwise a beginning that fits a single name will do. "--fo"
    // means --format, but "--f" fits both --format and --from and is refused as ambiguous.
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
    // Messages show the full name even when the option was abbreviated: an error in "--fo=x"
    // speaks of '--format'.
    const std::string full = Quoted(std::string("--").append(found->name));
    switch (found->option) {
      case LongOption::Output:
        if (value) return SetOutput(*value);
        // The next argument is taken as the value whatever it looks like, so "--output --check"
        // names a file --check. The value is missing only when no argument is left.
        if (next_ == args_.size()) return Fail("option " + full + " requires an argument");
        return SetOutput(args_[next_++]);
      case LongOption::Format:
        if (value) return SetFormat(*value, full);
        if (next_ == args_.size()) return Fail("option " + full + " requires an argument");
        return SetFormat(args_[next_++], full);
      case LongOption::Check:
      case LongOption::Quiet:
      case LongOption::Strict:
        if (value) return Fail("option " + full + " doesn't allow an argument");
        if (found->option == LongOption::Quiet) {
          line_.quiet = true;
          return true;
        }
        if (found->option == LongOption::Strict) {
          line_.strict = true;
          return true;
        }
        return SetAction(Action::Check);
      case LongOption::Explain:
        // The format is optional and is therefore accepted only after an =. In "--explain json"
        // the word json is an operand, the score to explain.
        if (!value || *value == "text") return SetExplain(ExplainFormat::Text);
        if (*value == "json") return SetExplain(ExplainFormat::Json);
        return Fail("invalid argument " + Quoted(*value) + " for " + full + " (text or json)");
      case LongOption::Import:
      case LongOption::From:
      case LongOption::Track:
      case LongOption::Channel: {
        std::string_view given;
        if (value) {
          given = *value;
        } else if (next_ == args_.size()) {
          return Fail("option " + full + " requires an argument");
        } else {
          given = args_[next_++];
        }
        return Bridge(found->option, given, full);
      }
      case LongOption::Watch:
        if (value) return Fail("option " + full + " doesn't allow an argument");
        line_.watch = true;
        return true;
      case LongOption::Lsp:
        if (value) return Fail("option " + full + " doesn't allow an argument");
        line_.action = Action::Lsp;
        return true;
      case LongOption::Play:
        if (value) return Fail("option " + full + " doesn't allow an argument");
        line_.play = true;
        return true;
      case LongOption::Device:
        // A flag is needed to notice a repeated --device, because line_.device holds a default
        // from the start and cannot tell.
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
        // False without an error ends the pass, and Read then returns the line at once; the
        // arguments after this one are not looked at.
        return false;
    }
    return true;
  }

  // Reads letters that share one dash, from left to right, so "-qo out.wav" is quiet plus an
  // output. Since o takes the rest of its argument as the value, it ends the group: "-oq" writes
  // to a file named q.
  bool Shorts(std::string_view letters) {
    for (std::size_t i = 0; i < letters.size(); ++i) {
      switch (letters[i]) {
        case 'h':
          line_.action = Action::Help;
          return false;
        case 'V':
          line_.action = Action::Version;
          return false;
        case 'q':
          line_.quiet = true;
          break;
        case 'o':
          // No = is skipped, unlike in the long form: "-osong.wav" names song.wav, but
          // "-o=song.wav" names a file =song.wav.
          if (i + 1 < letters.size()) return SetOutput(letters.substr(i + 1));
          if (next_ == args_.size()) return Fail("option requires an argument -- 'o'");
          return SetOutput(args_[next_++]);
        default:
          return Fail("invalid option -- " + Quoted(letters.substr(i, 1)));
      }
    }
    return true;
  }

  // The options of the MIDI and ringtone bridges, with their values.
  bool Bridge(LongOption option, std::string_view value, const std::string& full) {
    // A second --import is an error, while a repeated --from, --track or --channel replaces the
    // earlier value. Whether these fit together is left to CheckBridges, since --import may still
    // follow.
    switch (option) {
      case LongOption::Import:
        if (line_.import) return Fail("--import given twice");
        if (value.empty()) return Fail("the imported file's name is empty");
        line_.import = std::string(value);
        return true;
      case LongOption::From:
        if (value != "midi" && value != "rtttl") {
          return Fail("invalid argument " + Quoted(value) + " for " + full + " (midi or rtttl)");
        }
        from_ = value == "midi" ? ImportKind::Midi : ImportKind::Rtttl;
        return true;
      // Track and Channel arrive here, the two remaining options that Long passes on. Both are
      // numbers that differ in their upper bound and in the field they fill.
      default: {
        const bool track = option == LongOption::Track;
        const std::optional<unsigned> number = Number(value, track ? 65535 : 16);
        if (!number) {
          return Fail("invalid argument " + Quoted(value) + " for " + full +
                      (track ? " (1 or more)" : " (1 to 16)"));
        }
        (track ? line_.track : line_.channel) = number;
        return true;
      }
    }
  }

  // A decimal number from 1 to `most`, digits only.
  static std::optional<unsigned> Number(std::string_view text, unsigned most) {
    // Five digits are enough for 65535, the largest bound in use, and keep the value at 99999 or
    // less, so it cannot overflow. Leading zeros count as digits: 00016 is 16, but 000016 is
    // refused. Signs and blanks fail the digit test below.
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > most) return std::nullopt;
    return value;
  }

  // The bridges' options together: an import takes no SCORE, MIDI's options
  // are for a MIDI file, and an output named *.mid asks for MIDI.
  std::optional<UsageError> CheckBridges() {
    // Lowers the ASCII letters of the name's tail before comparing, so SONG.MID matches ".mid".
    // The extension itself is compared as it stands and must be passed in lower case.
    const auto ends_with = [](std::string_view name, std::string_view extension) {
      if (name.size() < extension.size()) return false;
      const std::string_view tail = name.substr(name.size() - extension.size());
      for (std::size_t i = 0; i < tail.size(); ++i) {
        const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] - 'A' + 'a') : tail[i];
        if (c != extension[i]) return false;
      }
      return true;
    };
    if (line_.import) {
      if (line_.action == Action::Explain) return UsageError{"--explain and --import do not go together"};
      if (line_.action == Action::Check) return UsageError{"--check and --import do not go together"};
      if (line_.strict) return UsageError{"--import renders nothing: it takes no --strict"};
      if (line_.score) return UsageError{"--import takes no SCORE: extra operand " + Quoted(*line_.score)};
      if (line_.midi || line_.audio_format_given)
        return UsageError{"--import writes a score: it takes no --format"};
      // The action changes only after the conflicts above are ruled out. Until then it still shows
      // an --explain or --check given beside --import, which is what those tests rely on.
      line_.action = Action::Import;
      const std::string& name = *line_.import;
      // An explicit --from outranks the extension, so "--from=rtttl --import=a.mid" is read as a
      // ringtone. Standard input, named -, has no extension and so cannot do without --from.
      if (from_) {
        line_.from = *from_;
      } else if (ends_with(name, ".mid") || ends_with(name, ".midi")) {
        line_.from = ImportKind::Midi;
      } else if (ends_with(name, ".rtttl") || ends_with(name, ".txt")) {
        line_.from = ImportKind::Rtttl;
      } else {
        return UsageError{"cannot tell what " + Quoted(name) + " holds: give --from=midi or --from=rtttl"};
      }
      // Waits until the kind is settled, because it may have come from the extension and not from
      // --from.
      if (line_.from == ImportKind::Rtttl && (line_.track || line_.channel)) {
        return UsageError{"--track and --channel are for a MIDI file"};
      }
      return std::nullopt;
    }
    if (from_ || line_.track || line_.channel) {
      return UsageError{"--from, --track and --channel are for --import"};
    }
    // So far only --format=midi can have set midi. With --check, an output named *.mid sets it
    // just below, and Read then refuses the line for having an output.
    if (line_.action == Action::Explain && line_.midi) return UsageError{"--explain writes no MIDI file"};
    if (line_.action == Action::Check && line_.midi) return UsageError{"--check writes no MIDI file"};
    // An explicit sound format outranks the name: "--format=wav -o tune.mid" writes WAV data.
    if (!line_.audio_format_given && line_.output &&
        (ends_with(*line_.output, ".mid") || ends_with(*line_.output, ".midi")))
      line_.midi = true;
    return std::nullopt;
  }

  // A watch reads a file again and again, and writes a whole file each time.
  std::variant<CommandLine, UsageError> CheckWatch() const {
    if (line_.action == Action::Explain) return UsageError{"--explain renders nothing: it takes no --watch"};
    // A default score does not do for a watch. This test also has to precede the next one, which
    // reads the value of score.
    if (!line_.score) return UsageError{"--watch needs the SCORE file to watch"};
    if (*line_.score == "-") return UsageError{"--watch watches a file: SCORE cannot be standard input"};
    if (line_.output && *line_.output == "-") {
      return UsageError{"--watch writes a file on every save: its output cannot be standard output"};
    }
    return line_;
  }

  // Serves both -o and --output, so one of each also counts as given twice. An empty name passes
  // here and is refused in Read.
  bool SetOutput(std::string_view value) {
    if (line_.output) return Fail("--output given twice");
    line_.output = std::string(value);
    return true;
  }

  // MIDI is no AudioFormat, so it gets its own flag and leaves audio_format_given false. Testing
  // both flags is what catches a repeated --format, even "--format=midi --format=wav".
  bool SetFormat(std::string_view name, const std::string& full) {
    if (line_.audio_format_given || line_.midi) return Fail("--format given twice");
    if (name == "midi") {
      line_.midi = true;
      return true;
    }
    const std::optional<AudioFormat> format = FormatNamed(name);
    if (!format) {
      return Fail("invalid argument " + Quoted(name) + " for " + full + " (" + FormatList() + ", midi)");
    }
    line_.audio_format = *format;
    line_.audio_format_given = true;
    return true;
  }

  // Repeating --explain is allowed and the last format counts: "--explain=json --explain" prints
  // text.
  bool SetExplain(ExplainFormat format) {
    line_.format = format;
    return SetAction(Action::Explain);
  }

  // --explain and --check, each of which replaces the render.
  bool SetAction(Action action) {
    // Render is the starting value and may be replaced once; asking for the same action again
    // changes nothing.
    if (line_.action != Action::Render && line_.action != action) {
      return Fail("--explain and --check cannot be given together");
    }
    line_.action = action;
    return true;
  }

  // Returns false so that an option method can record the error and stop the pass in one return
  // statement.
  bool Fail(std::string message) {
    error_ = UsageError{std::move(message)};
    return false;
  }

  std::span<const char* const> args_;
  // Index of the first argument not yet read. When it equals args_.size(), an option still waiting
  // for its value has none.
  std::size_t next_ = 0;
  CommandLine line_;
  // Collected through the whole pass, as some rules depend on how many there are.
  std::vector<std::string> operands_;
  std::optional<UsageError> error_;
  // Empty unless --from was given. CheckBridges needs to know that, both to refuse --from without
  // --import and to fall back on the extension.
  std::optional<ImportKind> from_;
  // Also lets Read refuse a --device without --play, which the default device name must not
  // trigger.
  bool device_given_ = false;
};

}  // namespace

// The program's own name must not be among the arguments: reading starts at the first element, and
// the name would be taken for a score.
std::variant<CommandLine, UsageError> ReadCommandLine(std::span<const char* const> args) {
  return Reader(args).Read();
}

// A single string literal, so the view stays valid for the whole run. It is written by hand and
// not derived from LongNames or FormatNames: a new option, format or limit must be entered here
// too.
std::string_view HelpText() {
  return "Usage: tonerender [OPTION]... [SCORE]...\n"
         "Render the first line of each SCORE, comma-separated notes, lengths and tempos,\n"
         "into a 16-bit mono 44100 Hz sound file: WAV, or another format.\n"
         "\n"
         "With SCORE and no -o, the sound file goes beside the score under its name,\n"
         "with the format's extension, .wav unless --format says otherwise\n"
         "(songs/tune.txt -> songs/tune.wav). SCORE - is standard input, and the\n"
         "sound file then goes to standard output. With no SCORE, notes.txt in the\n"
         "working directory is read; with no SCORE and no -o, the WAV file is\n"
         "sound.wav beside the program.\n"
         "\n"
         "  -o, --output=FILE   write the sound file to FILE; - is standard output,\n"
         "                      which must not be a terminal; a directory (one\n"
         "                      that exists, or a name ending in /) takes each\n"
         "                      score's file under the score's name\n"
         "      --format=NAME   write the format NAME, whatever FILE's name: wav,\n"
         "                      flac, ogg (Vorbis), opus, mp3 or aiff, or midi (a\n"
         "                      Standard MIDI File); aiff needs an output that\n"
         "                      can seek. Without it FILE's extension chooses\n"
         "                      (.aif is aiff too, .mid and .midi are midi),\n"
         "                      .m4a, .aac and .wma are refused, and any other\n"
         "                      name is WAV\n"
         "      --play          play the score on the sound device as it renders;\n"
         "                      a WAV file is written too only when -o names one\n"
         "      --device=NAME   the ALSA device that --play plays on (default:\n"
         "                      the system's default device)\n"
         "      --explain[=FORMAT]  render nothing; print what every field did and\n"
         "                      why a field is silent or does nothing, as aligned\n"
         "                      text or, with FORMAT json, as JSON\n"
         "      --import=FILE   write FILE, a MIDI file or a ringtone text (RTTTL),\n"
         "                      as a score to standard output or -o FILE, and report\n"
         "                      every rounding on standard error; - is standard input\n"
         "      --from=KIND     what --import reads: midi or rtttl (else told by the\n"
         "                      extension: .mid, .midi, .rtttl, .txt)\n"
         "      --track=N, --channel=N  the MIDI melody's track and channel, from 1\n"
         "                      (else those with the most notes)\n"
         "      --check         render nothing; print one line per field that does\n"
         "                      nothing or is silent, FILE:1:COLUMN: warning: ...,\n"
         "                      the column in characters from 1; exit 1 when\n"
         "                      there is any, 0 when there is none\n"
         "  -q, --quiet         say nothing of fields that do nothing or silent\n"
         "                      notes after a render; with --import, one summary\n"
         "                      line in place of the report\n"
         "      --strict        render nothing, and fail, when the score has fields\n"
         "                      that do nothing or silent notes\n"
         "      --watch         render SCORE, then again whenever it is saved with\n"
         "                      a new first line, until interrupted; each render\n"
         "                      replaces the WAV file only once it is whole, and\n"
         "                      prints one line on standard error; with --play,\n"
         "                      each render's sound replaces the one playing\n"
         "      --lsp           be a language server for an editor, on standard\n"
         "                      input and output\n"
         "  -h, --help          print this help and exit\n"
         "  -V, --version       print the version and exit\n"
         "\n"
         "Several SCOREs are rendered side by side, each as one would be, each beside\n"
         "itself or in the directory of -o; one that fails does not stop the others.\n"
         "\n"
         "After a render, a score with fields that do nothing or silent notes gets\n"
         "one line on standard error (see --explain); the status stays 0.\n"
         "\n"
         "Exit status: 0 on success, 1 when a file cannot be read or written (or,\n"
         "with --check or --strict, when a field does nothing, or when the sound\n"
         "device cannot play), 2 when the command line is wrong. Ctrl+C or SIGTERM\n"
         "stops --play at once, and the program ends by that signal (status 130\n"
         "or 143 in a shell; 0 under --watch).\n"
         "\n"
         "Examples:\n"
         "  tonerender -o - tune.txt | aplay\n"
         "  tonerender -o tune.flac tune.txt\n"
         "  tonerender -o - --format=flac tune.txt | flac -d -o tune.wav -\n"
         "  tonerender --explain tune.txt\n"
         "  tonerender --check tune.txt\n"
         "  tonerender -o tune.mid tune.txt\n"
         "  tonerender --import song.mid | tonerender - -o song.wav\n"
         "  tonerender --watch tune.txt\n"
         "  tonerender --play tune.txt\n"
         "  tonerender --watch --play tune.txt\n";
}

// Has no line end, unlike HelpText, so a caller that prints it must add one.
std::string VersionLine() { return std::string("tonerender ") + TONERENDER_VERSION_STRING; }

}  // namespace tonerender
