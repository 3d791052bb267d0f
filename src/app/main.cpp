#include <cerrno>
#include <csignal>
#include <cstdio>
#include <span>
#include <string_view>
#include <variant>

#include "app/command_line.h"
#include "app/run_command.h"
#include "io/out_of_memory.h"

namespace {

// The exit statuses: a file that could not be read or written, and a command
// line that cannot be run.
constexpr int FailedStatus = 1;
constexpr int UsageStatus = 2;

// Text for standard output (help, version): a failure to write it is a
// failure of the run.
int PrintOut(std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return std::fflush(stdout) == 0 && written ? 0 : FailedStatus;
}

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
// pipeline does then, by SIGPIPE. With the signal ignored, the write failed
// with EPIPE instead, and the signal is raised now.
[[noreturn]] void EndAsReaderLeft() { EndBySignal(SIGPIPE); }

// The one place a run's failure is printed, and its status chosen.
int Report(const tonerender::RunError& error) {
  if (const auto* io = std::get_if<tonerender::IoError>(&error)) {
    if (io->error_number == EPIPE) EndAsReaderLeft();
    io->Print(stderr, "tonerender: ");
  } else if (const auto* refusal = std::get_if<tonerender::Refusal>(&error)) {
    std::fprintf(stderr, "tonerender: %s: %.*s\n", tonerender::EscapedForTerminal(refusal->name).c_str(),
                 static_cast<int>(refusal->why.size()), refusal->why.data());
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
    case tonerender::Action::Render:
    case tonerender::Action::Explain:
      break;
  }
  const auto error = tonerender::RunCommand(line, argv0, options);
  return error ? Report(*error) : 0;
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
