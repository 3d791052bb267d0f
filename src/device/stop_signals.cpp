#include "device/stop_signals.h"

#include <signal.h>

namespace tonerender {
namespace {

volatile std::sig_atomic_t caught = 0;

void Record(int signal) {
  if (caught == 0) caught = signal;
}

}  // namespace

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = Record;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked write ends with EINTR
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() { return caught; }

}  // namespace tonerender
