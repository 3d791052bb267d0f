#include "app/program.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/command_line.h"
#include "app/platform_limits.h"
#include "app/process_end.h"
#include "app/run_command.h"
#include "io/out_of_memory.h"
#include "lsp/run_server.h"

namespace tonerender {
namespace {

// The exit statuses: a file that could not be read or written, and a command
// line that cannot be run.
constexpr int FailedStatus = 1;
constexpr int UsageStatus = 2;

// Text for standard output (help, version): a failure to write it is a
// failure of the run, told in the one line as any other.
int PrintOut(std::string_view text) {
  errno = 0;
  bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  int error = written ? 0 : errno;
  if (std::fflush(stdout) != 0) {
    written = false;
    if (error == 0) error = errno;
  }
  if (written) return 0;
  if (error == 0) error = EIO;  // a failure the library gave no reason for
  if (error == EPIPE) EndAsReaderLeft();
  IoError{StandardOutputName, error}.Print(stderr, "tonerender: ");
  return FailedStatus;
}

// "3 fields do nothing, 1 note is silent".
std::string Counted(const ScoreProblems& problems) {
  std::string text;
  if (problems.doing_nothing != 0) {
    text += std::to_string(problems.doing_nothing);
    text += problems.doing_nothing == 1 ? " field does nothing" : " fields do nothing";
  }
  if (problems.silent_notes != 0) {
    if (!text.empty()) text += ", ";
    text += std::to_string(problems.silent_notes);
    text += problems.silent_notes == 1 ? " note is silent" : " notes are silent";
  }
  return text;
}

int ReportSlips(const Slips& slips) {
  if (slips.then == Slips::Then::Checked) return FailedStatus;  // --check printed them
  const std::string refused = slips.then == Slips::Then::Refuse ? "; with --strict nothing is written" : "";
  std::fprintf(stderr, "tonerender: %s: %s%s (see tonerender --explain %s)\n",
               EscapedForTerminal(slips.name).c_str(), Counted(slips.problems).c_str(), refused.c_str(),
               EscapedForTerminal(slips.argument).c_str());
  return refused.empty() ? 0 : FailedStatus;
}

// The one place a run's failure is printed, and its status chosen.
int Report(const RunError& error) {
  if (const auto* slips = std::get_if<Slips>(&error)) return ReportSlips(*slips);
  if (const auto* io = std::get_if<IoError>(&error)) {
    if (io->error_number == EPIPE) EndAsReaderLeft();
    io->Print(stderr, "tonerender: ");
  } else if (const auto* refusal = std::get_if<Refusal>(&error)) {
    std::fprintf(stderr, "tonerender: %s: %.*s\n", EscapedForTerminal(refusal->name).c_str(),
                 static_cast<int>(refusal->why.size()), refusal->why.data());
  } else if (const auto* input = std::get_if<UnreadableInput>(&error)) {
    std::fprintf(stderr, "tonerender: %s: %s\n", EscapedForTerminal(input->name).c_str(),
                 EscapedForTerminal(input->why).c_str());
  } else if (const auto* device = std::get_if<DeviceFailure>(&error)) {
    std::fprintf(stderr, "tonerender: %s: %s\n", EscapedForTerminal(device->device).c_str(),
                 device->reason.c_str());
  } else if (const auto* stopped = std::get_if<Stopped>(&error)) {
    EndBySignal(stopped->signal);
  }
  return FailedStatus;
}

int Run(int argc, char** argv, const RenderOptions& options) {
  const char* argv0 = argc > 0 ? argv[0] : nullptr;
  const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0), argc > 1 ? argc - 1 : 0);
  // No arguments at all read as a command line that names nothing: the
  // program as it always was (run_command.h).
  const auto read = ReadCommandLine(args);
  if (const auto* usage = std::get_if<UsageError>(&read)) {
    std::fprintf(stderr, "tonerender: %s\nTry 'tonerender --help'.\n", usage->message.c_str());
    return UsageStatus;
  }
  const auto* line_in = std::get_if<CommandLine>(&read);
  if (line_in == nullptr) return UsageStatus;
  const auto& line = *line_in;
  // What this system cannot do: the one line, before anything is read.
  if (const auto unavailable = UnavailableHere(line)) {
    std::fprintf(stderr, "tonerender: %s\n", unavailable->c_str());
    return UsageStatus;
  }
  switch (line.action) {
    case Action::Help:
      return PrintOut(std::string(HelpText()) + std::string(UnavailableHereHelp()));
    case Action::Version:
      return PrintOut(VersionLine() + "\n");
    case Action::Lsp:
      return lsp::RunLanguageServer(STDIN_FILENO, STDOUT_FILENO);
    case Action::Render:
    case Action::Explain:
    case Action::Import:
    case Action::Check:
      break;
  }
  if (const auto clash = ClashingOutputs(line)) {
    std::fprintf(stderr, "tonerender: %s\nTry 'tonerender --help'.\n", clash->c_str());
    return UsageStatus;
  }
  int status = 0;
  for (const auto& error : RunCommands(line, argv0, options)) {
    if (error) status = std::max(status, Report(*error));
  }
  return status;
}

}  // namespace

int RunProgram(int argc, char** argv, const RenderOptions& options) {
  // Running out of memory outside a run's files (reading the arguments, say):
  // the one line without a path.
  return UnlessOutOfMemory([&] { return Run(argc, argv, options); },
                           [] {
                             return Report(IoError{{}, ENOMEM});
                           });
}

}  // namespace tonerender
