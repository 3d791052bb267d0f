#include "app/run_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "app/explain_printer.h"
#include "app/program_directory.h"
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

WavOutput OutputOf(const CommandLine& line, const char* argv0) {
  if (line.output) {
    if (*line.output == "-") return {StandardOutputName, true};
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

std::optional<IoError> Explain(const ScoreInput& score, ExplainFormat format, const Tables& tables) {
  ScoreRead read = ReadWholeScore(score);
  if (read.error) return std::move(read.error);
  return PrintExplanation(read.line, read.more_after_line, format, tables, STDOUT_FILENO, StandardOutputName);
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

std::optional<RunError> RunCommand(const CommandLine& line, const char* argv0, const RenderOptions& options) {
  const ScoreInput score = InputOf(line);
  try {
    const Tables& tables = BuiltInTables();
    if (line.action == Action::Explain) {
      if (auto error = Explain(score, line.format, tables)) return RunError{std::move(*error)};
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

}  // namespace tonerender
