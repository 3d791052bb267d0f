#include "app/run_command.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>

#include "app/bridge_commands.h"
#include "app/explain_printer.h"
#include "app/play.h"
#include "app/program_directory.h"
#include "app/watch_command.h"
#include "encode/sample_encoder.h"
#include "io/file_open.h"
#include "io/out_of_memory.h"
#include "io/same_file.h"
#include "io/stream_sink.h"
#include "io/unique_fd.h"
#include "render/render.h"
#include "score/score_reader.h"

namespace tonerender {
namespace {

constexpr std::string_view TerminalRefused =
    "is a terminal: a WAV file is not written there (use -o FILE or a pipe)";
constexpr std::string_view StreamRefused = "cannot take an AIFF file, which needs an output that can seek";
constexpr std::string_view ScoreOverwriteRefused = "is the score itself: choose another output with -o";
// --format=midi's file when neither a score nor -o names one.
constexpr const char* MidiOutputFileName = "sound.mid";

// The program as it always was: a command line that names nothing at all
// (no arguments, or a lone "--"), notes.txt into sound.wav beside the
// program. It refuses only to write over its own score, and says nothing of
// the score's fields.
bool IsTheProgramAsItWas(const CommandLine& line) {
  return line.action == Action::Render && !line.score && !line.output && !line.midi &&
         !line.audio_format_given && !line.quiet && !line.strict;
}

ScoreInput InputOf(const CommandLine& line) {
  if (!line.score) return {ScoreFileName};
  if (*line.score == "-") return {StandardInputName, true};
  return {*line.score};
}

// The extension of the file a render writes beside its score.
std::string_view ExtensionFor(const CommandLine& line) {
  return line.midi ? std::string_view(".mid") : ExtensionOf(line.audio_format);
}

// The name of the file beside `score`, without its directory.
std::string NameBeside(const std::string& score, std::string_view extension) {
  const std::string beside = BesideScore(score, extension);
  const std::size_t slash = beside.rfind('/');
  return slash == std::string::npos ? beside : beside.substr(slash + 1);
}

WavOutput OutputOf(const CommandLine& line, const char* argv0) {
  if (line.output) {
    if (*line.output == "-") return {StandardOutputName, true};
    if (line.score && *line.score != "-" && NamesDirectory(*line.output)) {
      std::string path = *line.output;
      if (!path.ends_with('/')) path += '/';
      return {path + NameBeside(*line.score, ExtensionFor(line))};
    }
    return {*line.output};
  }
  if (!line.score) return {ProgramDirectory(argv0) + (line.midi ? MidiOutputFileName : OutputFileName)};
  if (*line.score == "-") return {StandardOutputName, true};
  return {BesideScore(*line.score, ExtensionFor(line))};
}

// Whether the output is the score's own file, by name or by descriptor:
// standard input read from the file named as the output, or standard output
// open on the score.
bool OutputIsTheScore(const ScoreInput& score, const WavOutput& output) {
  const auto read = score.standard_input ? IdentityOfDescriptor(STDIN_FILENO) : IdentityOfPath(score.name);
  if (!read) return false;
  const auto written =
      output.standard_output ? IdentityOfDescriptor(STDOUT_FILENO) : IdentityOfPath(output.name);
  return written == read;
}

// The refusals that need nothing read: a terminal as the output, a stream
// for a format that must seek, and an output that is the score's own file.
std::optional<Refusal> RefusedOutput(const ScoreInput& score, const WavOutput& output,
                                     const CommandLine& line) {
  const bool terminal =
      output.standard_output ? IsTerminalDescriptor(STDOUT_FILENO) : IsTerminal(output.name);
  if (terminal) return Refusal{output.name, TerminalRefused};
  if (!line.midi && output.standard_output && NeedsSeekableOutput(line.audio_format) &&
      ::lseek(STDOUT_FILENO, 0, SEEK_CUR) < 0) {
    return Refusal{output.name, StreamRefused};
  }
  if (OutputIsTheScore(score, output)) return Refusal{output.name, ScoreOverwriteRefused};
  return std::nullopt;
}

// The score's first line, for --explain and --check, and whether more lines follow.
ScoreRead ReadWholeScore(const ScoreInput& score) {
  UniqueFd file;
  if (!score.standard_input) {
    file = UniqueFd(OpenForReading(score.name));
    if (!file.valid()) {
      ScoreRead unopened;
      unopened.error = IoError{score.name, errno};
      return unopened;
    }
  }
  const int fd = score.standard_input ? STDIN_FILENO : file.get();
  ScoreRead read = ReadScoreLineFrom(fd, score.name, true);
  if (!read.error && file.valid() && file.Close() != 0) read.error = IoError{score.name, errno};
  return read;
}

[[nodiscard]] std::optional<IoError> Explain(const ScoreInput& score, ExplainFormat format,
                                             const std::string* heading) {
  ScoreRead read = ReadWholeScore(score);
  if (read.error) return std::move(read.error);
  return PrintExplanation(read.line, read.more_after_line, format, STDOUT_FILENO, StandardOutputName,
                          heading);
}

std::string ArgumentOf(const CommandLine& line) { return line.score ? *line.score : ScoreFileName; }

std::optional<RunError> Check(const CommandLine& line, const ScoreInput& score) {
  ScoreRead read = ReadWholeScore(score);
  if (read.error) return RunError{std::move(*read.error)};
  std::uint64_t problems = 0;
  if (auto error = PrintCheck(read.line, score.name, STDOUT_FILENO, StandardOutputName, problems)) {
    return RunError{std::move(*error)};
  }
  if (problems == 0) return std::nullopt;
  return RunError{Slips{score.name, ArgumentOf(line), {}, Slips::Then::Checked}};
}

// RunCommand, with --explain's heading when there are several scores.
std::optional<RunError> RunOne(const CommandLine& line, const char* argv0, const RenderOptions& options,
                               const std::string* heading) {
  return UnlessOutOfMemory(
      [&]() -> std::optional<RunError> {
        if (line.action == Action::Import) return RunImport(line);
        const ScoreInput score = InputOf(line);
        if (line.action == Action::Explain) {
          if (auto error = Explain(score, line.format, heading)) return RunError{std::move(*error)};
          return std::nullopt;
        }
        if (line.action == Action::Check) return Check(line, score);
        if (line.play && !line.watch) {
          std::optional<WavOutput> output;
          if (line.output) {
            output = OutputOf(line, argv0);
            if (auto refusal = RefusedOutput(score, *output, line)) return RunError{std::move(*refusal)};
          }
          return Play(score, output, line.device, options);
        }
        const WavOutput output = OutputOf(line, argv0);
        const bool as_it_was = IsTheProgramAsItWas(line);
        if (!as_it_was) {
          if (auto refusal = RefusedOutput(score, output, line)) return RunError{std::move(*refusal)};
        } else if (OutputIsTheScore(score, output)) {
          // A sound.wav that is notes.txt, through a link or a hard link.
          return RunError{Refusal{output.name, ScoreOverwriteRefused}};
        }
        if (line.watch) {
          const PlanRender render = line.play ? PlayingRender(line.device, output.name, options)
                                              : WavFileRender(output.name, options);
          if (auto error = WatchScore(score.name, render)) {
            return RunError{std::move(*error)};
          }
          return std::nullopt;
        }
        if (line.midi) return WriteMidiBetween(score, output);
        RenderOptions chosen = options;
        chosen.format = line.audio_format;
        // The encoding library is loaded now, before the score is read and
        // the output opened: one that cannot be is the run's one line.
        if (const std::string_view missing = EncoderUnavailable(chosen.format); !missing.empty()) {
          return RunError{Refusal{output.name, missing}};
        }
        ScoreCheck check{line.strict, {}};
        if (auto error = RenderBetween(score, output, chosen, as_it_was ? nullptr : &check)) {
          return RunError{std::move(*error)};
        }
        if (!check.found.any() || (line.quiet && !line.strict)) return std::nullopt;
        return RunError{Slips{score.name, ArgumentOf(line), check.found,
                              line.strict ? Slips::Then::Refuse : Slips::Then::Warn}};
      },
      [] {
        return std::optional<RunError>(IoError{{}, ENOMEM});
      });
}

bool SamePath(const std::string& a, const std::string& b) {
  if (std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal()) return true;
  const auto first = IdentityOfPath(a);
  return first && first == IdentityOfPath(b);
}

std::string Quote(std::string_view name) {
  std::string quoted(1, '\'');
  quoted += EscapedForTerminal(name);
  quoted += '\'';
  return quoted;
}

}  // namespace

std::string WavBesideScore(std::string_view score_path) { return BesideScore(score_path, ".wav"); }

std::string BesideScore(std::string_view score_path, std::string_view extension) {
  const std::size_t slash = score_path.rfind('/');
  const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = score_path.rfind('.');
  // A dot that starts the name marks a hidden file, not an extension.
  const bool has_extension = dot != std::string_view::npos && dot > name_start;
  return std::string(score_path.substr(0, has_extension ? dot : score_path.size())).append(extension);
}

std::optional<RunError> RunCommand(const CommandLine& line, const char* argv0, const RenderOptions& options) {
  return RunOne(line, argv0, options, nullptr);
}

bool NamesDirectory(const std::string& output) { return output.ends_with('/') || IsDirectory(output); }

std::optional<std::string> ClashingOutputs(const CommandLine& line) {
  if (line.more_scores.empty() || line.action != Action::Render) return std::nullopt;
  if (line.output && !NamesDirectory(*line.output)) {
    std::string message = Quote(*line.output);
    message += " is not a directory: several scores need -o DIR/";
    return message;
  }
  std::vector<std::string> outputs;
  CommandLine one = line;
  one.more_scores.clear();
  for (std::size_t i = 0; i <= line.more_scores.size(); ++i) {
    one.score = i == 0 ? *line.score : line.more_scores[i - 1];
    std::string output = OutputOf(one, nullptr).name;
    for (std::size_t j = 0; j < outputs.size(); ++j) {
      if (SamePath(outputs[j], output)) {
        return "scores " + Quote(j == 0 ? *line.score : line.more_scores[j - 1]) + " and " +
               Quote(*one.score) + " would both write " + Quote(output);
      }
    }
    outputs.push_back(std::move(output));
  }
  return std::nullopt;
}

std::vector<std::optional<RunError>> RunCommands(const CommandLine& line, const char* argv0,
                                                 const RenderOptions& options) {
  std::vector<std::string> scores;
  if (line.score) scores.push_back(*line.score);
  scores.insert(scores.end(), line.more_scores.begin(), line.more_scores.end());
  // Room for every outcome first: running out of memory for it once a file
  // is whole would report a failure of a render that succeeded.
  std::vector<std::optional<RunError>> outcomes(std::max<std::size_t>(scores.size(), 1));
  if (scores.size() <= 1) {
    outcomes.front() = RunOne(line, argv0, options, nullptr);
    return outcomes;
  }

  // --explain and --check print to standard output: one score after another,
  // in order. A render writes its own file: several at once, each with the
  // tone cache's threads of its own, up to one run per processor.
  const bool prints = line.action != Action::Render;
  const std::size_t workers = prints ? 1 : std::min<std::size_t>(scores.size(), ProcessorCount());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < scores.size(); i = next++) {
      CommandLine one = line;
      one.score = scores[i];
      one.more_scores.clear();
      outcomes[i] = RunOne(one, argv0, options, &scores[i]);
    }
  };
  std::vector<std::thread> threads;
  try {
    for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked for: those started, and this one, do the work.
  }
  work();
  for (std::thread& thread : threads) thread.join();
  return outcomes;
}

}  // namespace tonerender
