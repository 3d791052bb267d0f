#include "app/run_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <new>
#include <system_error>
#include <thread>

#include "app/explain_printer.h"
#include "app/program_directory.h"
#include "audio/tone_cache.h"
#include "io/stream_sink.h"
#include "io/unique_fd.h"
#include "score/score_reader.h"

namespace tonerender {
namespace {

constexpr std::string_view TerminalRefused =
    "is a terminal: a WAV file is not written there (use -o FILE or a pipe)";
constexpr std::string_view StreamRefused = "cannot take an AIFF file, which needs an output that can seek";
constexpr std::string_view ScoreOverwriteRefused = "is the score itself: choose another output with -o";

ScoreInput InputOf(const CommandLine& line) {
  if (!line.score) return {ScoreFileName};
  if (*line.score == "-") return {StandardInputName, true};
  return {*line.score};
}

// The name of the file beside `score`, without its directory.
std::string NameBeside(const std::string& score, AudioFormat format) {
  const std::string beside = BesideScore(score, ExtensionOf(format));
  const std::size_t slash = beside.rfind('/');
  return slash == std::string::npos ? beside : beside.substr(slash + 1);
}

WavOutput OutputOf(const CommandLine& line, const char* argv0) {
  if (line.output) {
    if (*line.output == "-") return {StandardOutputName, true};
    if (line.score && *line.score != "-" && NamesDirectory(*line.output)) {
      std::string path = *line.output;
      if (!path.ends_with('/')) path += '/';
      return {path + NameBeside(*line.score, line.audio_format)};
    }
    return {*line.output};
  }
  if (!line.score) return {ProgramDirectory(argv0) + OutputFileName};
  if (*line.score == "-") return {StandardOutputName, true};
  return {BesideScore(*line.score, ExtensionOf(line.audio_format))};
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// The refusals that need nothing read: a terminal as the output, and an
// output that is the score's own file.
std::optional<Refusal> RefusedOutput(const ScoreInput& score, const WavOutput& output, AudioFormat format) {
  const bool terminal = output.standard_output ? ::isatty(STDOUT_FILENO) == 1 : IsTerminal(output.name);
  if (terminal) return Refusal{output.name, TerminalRefused};
  if (output.standard_output && NeedsSeekableOutput(format) && ::lseek(STDOUT_FILENO, 0, SEEK_CUR) < 0) {
    return Refusal{output.name, StreamRefused};
  }
  if (!score.standard_input && !output.standard_output && SameFile(score.name, output.name)) {
    return Refusal{output.name, ScoreOverwriteRefused};
  }
  return std::nullopt;
}

// The score's first line, for --explain and --check, and whether more lines follow.
ScoreRead ReadWholeScore(const ScoreInput& score) {
  UniqueFd file;
  if (!score.standard_input) {
    file = UniqueFd(::open(score.name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return {{}, IoError{score.name, errno}};
  }
  const int fd = score.standard_input ? STDIN_FILENO : file.get();
  ScoreRead read = ReadScoreLineFrom(fd, score.name, true);
  if (!read.error && file.valid() && file.Close() != 0) read.error = IoError{score.name, errno};
  return read;
}

std::optional<IoError> Explain(const ScoreInput& score, ExplainFormat format, const Tables& tables,
                               const std::string* heading) {
  ScoreRead read = ReadWholeScore(score);
  if (read.error) return std::move(read.error);
  return PrintExplanation(read.line, read.more_after_line, format, tables, STDOUT_FILENO, StandardOutputName,
                          heading);
}

std::string ArgumentOf(const CommandLine& line) { return line.score ? *line.score : ScoreFileName; }

std::optional<RunError> Check(const CommandLine& line, const ScoreInput& score, const Tables& tables) {
  ScoreRead read = ReadWholeScore(score);
  if (read.error) return RunError{std::move(*read.error)};
  std::uint64_t problems = 0;
  if (auto error = PrintCheck(read.line, score.name, tables, STDOUT_FILENO, StandardOutputName, problems)) {
    return RunError{std::move(*error)};
  }
  if (problems == 0) return std::nullopt;
  return RunError{Slips{score.name, ArgumentOf(line), {}, Slips::Then::Checked}};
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

namespace {

// RunCommand, with --explain's heading when there are several scores.
std::optional<RunError> RunOne(const CommandLine& line, const char* argv0, const RenderOptions& options,
                               const std::string* heading) {
  const ScoreInput score = InputOf(line);
  try {
    const Tables& tables = BuiltInTables();
    if (line.action == Action::Explain) {
      if (auto error = Explain(score, line.format, tables, heading)) return RunError{std::move(*error)};
      return std::nullopt;
    }
    if (line.action == Action::Check) return Check(line, score, tables);
    const WavOutput output = OutputOf(line, argv0);
    if (auto refusal = RefusedOutput(score, output, line.audio_format)) return RunError{std::move(*refusal)};
    RenderOptions chosen = options;
    chosen.format = line.audio_format;
    ScoreCheck check{line.strict, {}};
    if (auto error = RenderBetween(score, tables, output, chosen, &check)) return RunError{std::move(*error)};
    if (!check.found.any() || (line.quiet && !line.strict)) return std::nullopt;
    return RunError{Slips{score.name, ArgumentOf(line), check.found,
                          line.strict ? Slips::Then::Refuse : Slips::Then::Warn}};
  } catch (const std::bad_alloc&) {
    return RunError{IoError{{}, ENOMEM}};
  }
}

bool SamePath(const std::string& a, const std::string& b) {
  if (std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal()) return true;
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

std::string Quote(std::string_view name) {
  std::string quoted(1, '\'');
  quoted += EscapedForTerminal(name);
  quoted += '\'';
  return quoted;
}

}  // namespace

std::optional<RunError> RunCommand(const CommandLine& line, const char* argv0, const RenderOptions& options) {
  return RunOne(line, argv0, options, nullptr);
}

bool NamesDirectory(const std::string& output) {
  if (output.ends_with('/')) return true;
  struct stat status {};
  return ::stat(output.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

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
  std::vector<std::optional<RunError>> outcomes;
  if (scores.size() <= 1) {
    outcomes.push_back(RunOne(line, argv0, options, nullptr));
    return outcomes;
  }

  outcomes.resize(scores.size());
  // --explain and --check print to standard output: one score after another,
  // in order. A render writes its own file: several at once, each with the
  // tone cache's threads of its own, up to one run per processor.
  const bool prints = line.action != Action::Render;
  const std::size_t workers = prints ? 1 : std::min<std::size_t>(scores.size(), DefaultThreadCount());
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
