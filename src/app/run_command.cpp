#include "app/run_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/explain_printer.h"
#include "app/play.h"
#include "app/program_directory.h"
#include "io/out_of_memory.h"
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

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// The refusals that need nothing read: a terminal as the output, and an
// output that is the score's own file.
std::optional<Refusal> RefusedOutput(const ScoreInput& score, const WavOutput& output) {
  const bool terminal = output.standard_output ? ::isatty(STDOUT_FILENO) == 1 : IsTerminal(output.name);
  if (terminal) return Refusal{output.name, TerminalRefused};
  if (!score.standard_input && !output.standard_output && SameFile(score.name, output.name)) {
    return Refusal{output.name, ScoreOverwriteRefused};
  }
  return std::nullopt;
}

[[nodiscard]] std::optional<IoError> Explain(const ScoreInput& score, ExplainFormat format) {
  UniqueFd file;
  if (!score.standard_input) {
    file = UniqueFd(::open(score.name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return IoError{score.name, errno};
  }
  const int fd = score.standard_input ? STDIN_FILENO : file.get();
  ScoreRead read = ReadScoreLineFrom(fd, score.name, true);
  if (read.error) return std::move(read.error);
  if (file.valid() && file.Close() != 0) return IoError{score.name, errno};
  return PrintExplanation(read.line, read.more_after_line, format, STDOUT_FILENO, StandardOutputName);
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

std::optional<RunError> RunCommand(const CommandLine& line, const char* argv0, const RenderOptions& options) {
  return UnlessOutOfMemory(
      [&]() -> std::optional<RunError> {
        const ScoreInput score = InputOf(line);
        if (line.action == Action::Explain) {
          if (auto error = Explain(score, line.format)) return RunError{std::move(*error)};
          return std::nullopt;
        }
        if (line.play) {
          std::optional<WavOutput> output;
          if (line.output) {
            output = OutputOf(line, argv0);
            if (auto refusal = RefusedOutput(score, *output)) return RunError{std::move(*refusal)};
          }
          return Play(score, output, line.device, options);
        }
        const WavOutput output = OutputOf(line, argv0);
        // The program as it always was names neither file, and refuses nothing.
        if (line.score || line.output) {
          if (auto refusal = RefusedOutput(score, output)) return RunError{std::move(*refusal)};
        }
        if (auto error = RenderBetween(score, output, options)) return RunError{std::move(*error)};
        return std::nullopt;
      },
      [] {
        return std::optional<RunError>(IoError{{}, ENOMEM});
      });
}

}  // namespace tonerender
