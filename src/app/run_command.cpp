#include "app/run_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "app/explain_printer.h"
#include "app/program_directory.h"
#include "io/same_file.h"
#include "io/stream_sink.h"
#include "io/unique_fd.h"
#include "score/score_reader.h"

namespace tonerender {
namespace {

constexpr std::string_view TerminalRefused =
    "is a terminal: a WAV file is not written there (use -o FILE or a pipe)";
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
  return {WavBesideScore(*line.score)};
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

// The refusals that need nothing read: a terminal as the output, and an
// output that is the score's own file.
std::optional<Refusal> RefusedOutput(const ScoreInput& score, const WavOutput& output) {
  const bool terminal = output.standard_output ? ::isatty(STDOUT_FILENO) == 1 : IsTerminal(output.name);
  if (terminal) return Refusal{output.name, TerminalRefused};
  if (OutputIsTheScore(score, output)) return Refusal{output.name, ScoreOverwriteRefused};
  return std::nullopt;
}

std::optional<IoError> Explain(const ScoreInput& score, ExplainFormat format, const Tables& tables) {
  UniqueFd file;
  if (!score.standard_input) {
    file = UniqueFd(::open(score.name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return IoError{score.name, errno};
  }
  const int fd = score.standard_input ? STDIN_FILENO : file.get();
  ScoreRead read = ReadScoreLineFrom(fd, score.name, true);
  if (read.error) return std::move(read.error);
  if (file.valid() && file.Close() != 0) return IoError{score.name, errno};
  return PrintExplanation(read.line, read.more_after_line, format, tables, STDOUT_FILENO, StandardOutputName);
}

}  // namespace

std::string WavBesideScore(std::string_view score_path) {
  const std::size_t slash = score_path.rfind('/');
  const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = score_path.rfind('.');
  // A dot that starts the name marks a hidden file, not an extension.
  const bool has_extension = dot != std::string_view::npos && dot > name_start;
  return std::string(score_path.substr(0, has_extension ? dot : score_path.size())) + ".wav";
}

std::optional<Refusal> RefusedProgramOutput(const char* argv0) {
  const ScoreInput score{ScoreFileName};
  const WavOutput output{ProgramDirectory(argv0) + OutputFileName};
  if (OutputIsTheScore(score, output)) return Refusal{output.name, ScoreOverwriteRefused};
  return std::nullopt;
}

std::optional<RunError> RunCommand(const CommandLine& line, const char* argv0, const RenderOptions& options) {
  const ScoreInput score = InputOf(line);
  try {
    const Tables& tables = BuiltInTables();
    if (line.action == Action::Explain) {
      if (auto error = Explain(score, line.format, tables)) return RunError{std::move(*error)};
      return std::nullopt;
    }
    const WavOutput output = OutputOf(line, argv0);
    if (auto refusal = RefusedOutput(score, output)) return RunError{std::move(*refusal)};
    if (auto error = RenderBetween(score, tables, output, options)) return RunError{std::move(*error)};
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return RunError{IoError{{}, ENOMEM}};
  }
}

}  // namespace tonerender
