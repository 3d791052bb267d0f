// The program's entry on POSIX: the arguments are the system's bytes, UTF-8
// as the program reads them.
#include <csignal>

#include "app/program.h"

int main(int argc, char** argv) {
  // A file size limit must surface as a failed write (EFBIG), not kill the run.
  std::signal(SIGXFSZ, SIG_IGN);
  // A standard error that is a closed pipe must not turn a failure into a
  // signal: the message is lost (the write fails with EPIPE, which Print
  // leaves alone) and the run still exits 1. An output whose reader left is
  // told apart by its error (app/process_end.h).
  std::signal(SIGPIPE, SIG_IGN);
#ifdef TONERENDER_REFERENCE_BUILD
  const tonerender::RenderOptions options = tonerender::ReferenceOptions;
#else
  const tonerender::RenderOptions options{};
#endif
  return tonerender::RunProgram(argc, argv, options);
}
