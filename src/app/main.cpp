#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/command_line.h"
#include "app/run_command.h"
#include "io/out_of_memory.h"
#include "lsp/run_server.h"

namespace {

// The exit statuses: a file that could not be read or written, and a command
// line that cannot be run.
constexpr int FailedStatus = 1;
constexpr int UsageStatus = 2;

// The run ends by `signal`, saying nothing, as if its default had ended it:
// what the parent (a shell, a pipeline) expects of a process the signal
// stopped.
[[noreturn]] void EndBySignal(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signal);
  std::_Exit(FailedStatus);  // not reached: the signal's default ends the process
}

// The output's reader went away before the end: the run ends as a writer in a
// pipeline does then, by SIGPIPE, saying nothing. With the signal ignored, the
// write failed with EPIPE instead, and the signal is raised now.
[[noreturn]] void EndAsReaderLeft() { EndBySignal(SIGPIPE); }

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
  tonerender::IoError{tonerender::StandardOutputName, error}.Print(stderr, "tonerender: ");
  return FailedStatus;
}

// "3 fields do nothing, 1 note is silent".
std::string Counted(const tonerender::ScoreProblems& problems) {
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

int ReportSlips(const tonerender::Slips& slips) {
  if (slips.then == tonerender::Slips::Then::Checked) return FailedStatus;  // --check printed them
  const std::string refused =
      slips.then == tonerender::Slips::Then::Refuse ? "; with --strict nothing is written" : "";
  std::fprintf(stderr, "tonerender: %s: %s%s (see tonerender --explain %s)\n",
               tonerender::EscapedForTerminal(slips.name).c_str(), Counted(slips.problems).c_str(),
               refused.c_str(), tonerender::EscapedForTerminal(slips.argument).c_str());
  return refused.empty() ? 0 : FailedStatus;
}

// The one place a run's failure is printed, and its status chosen.
int Report(const tonerender::RunError& error) {
  if (const auto* slips = std::get_if<tonerender::Slips>(&error)) return ReportSlips(*slips);
  if (const auto* io = std::get_if<tonerender::IoError>(&error)) {
    if (io->error_number == EPIPE) EndAsReaderLeft();
    io->Print(stderr, "tonerender: ");
  } else if (const auto* refusal = std::get_if<tonerender::Refusal>(&error)) {
    std::fprintf(stderr, "tonerender: %s: %.*s\n", tonerender::EscapedForTerminal(refusal->name).c_str(),
                 static_cast<int>(refusal->why.size()), refusal->why.data());
  } else if (const auto* input = std::get_if<tonerender::UnreadableInput>(&error)) {
    std::fprintf(stderr, "tonerender: %s: %s\n", tonerender::EscapedForTerminal(input->name).c_str(),
                 tonerender::EscapedForTerminal(input->why).c_str());
  } else if (const auto* device = std::get_if<tonerender::DeviceFailure>(&error)) {
    std::fprintf(stderr, "tonerender: %s: %s\n", tonerender::EscapedForTerminal(device->device).c_str(),
                 device->reason.c_str());
  } else if (const auto* stopped = std::get_if<tonerender::Stopped>(&error)) {
    EndBySignal(stopped->signal);
  }
  return FailedStatus;
}

int Run(int argc, char** argv) {
#ifdef TONERENDER_REFERENCE_BUILD
  const tonerender::RenderOptions options = tonerender::ReferenceOptions;
#else
  const tonerender::RenderOptions options{};
#endif
  const char* argv0 = argc > 0 ? argv[0] : nullptr;
  const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0), argc > 1 ? argc - 1 : 0);
  // No arguments at all read as a command line that names nothing: the
  // program as it always was (run_command.h).
  const auto read = tonerender::ReadCommandLine(args);
  if (const auto* usage = std::get_if<tonerender::UsageError>(&read)) {
    std::fprintf(stderr, "tonerender: %s\nTry 'tonerender --help'.\n", usage->message.c_str());
    return UsageStatus;
  }
  const auto* line_in = std::get_if<tonerender::CommandLine>(&read);
  if (line_in == nullptr) return UsageStatus;
  const auto& line = *line_in;
  switch (line.action) {
    case tonerender::Action::Help:
      return PrintOut(tonerender::HelpText());
    case tonerender::Action::Version:
      return PrintOut(tonerender::VersionLine() + "\n");
    case tonerender::Action::Lsp:
      return tonerender::lsp::RunLanguageServer(STDIN_FILENO, STDOUT_FILENO);
    case tonerender::Action::Render:
    case tonerender::Action::Explain:
    case tonerender::Action::Import:
    case tonerender::Action::Check:
      break;
  }
  if (const auto clash = tonerender::ClashingOutputs(line)) {
    std::fprintf(stderr, "tonerender: %s\nTry 'tonerender --help'.\n", clash->c_str());
    return UsageStatus;
  }
  int status = 0;
  for (const auto& error : tonerender::RunCommands(line, argv0, options)) {
    if (error) status = std::max(status, Report(*error));
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // A file size limit must surface as a failed write (EFBIG), not kill the run.
  std::signal(SIGXFSZ, SIG_IGN);
  // A standard error that is a closed pipe must not turn a failure into a
  // signal: the message is lost (the write fails with EPIPE, which Print
  // leaves alone) and the run still exits 1. An output whose reader left is
  // told apart by its error (EndAsReaderLeft).
  std::signal(SIGPIPE, SIG_IGN);
  // Running out of memory outside a run's files (reading the arguments, say):
  // the one line without a path.
  return tonerender::UnlessOutOfMemory([&] { return Run(argc, argv); },
                                       [] {
                                         return Report(tonerender::IoError{{}, ENOMEM});
                                       });
}
