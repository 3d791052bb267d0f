#include "app/process_end.h"

#include <csignal>
#include <cstdlib>

namespace tonerender {

void EndBySignal(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signal);
  std::_Exit(1);  // not reached: the signal's default ends the process
}

// With SIGPIPE ignored (main.cpp), the write failed with EPIPE instead, and
// the signal is raised now.
void EndAsReaderLeft() { EndBySignal(SIGPIPE); }

}  // namespace tonerender
