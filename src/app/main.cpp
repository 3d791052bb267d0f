#include <csignal>
#include <cstdio>

#include "app/driver.h"

int main(int argc, char** argv) {
  // A file size limit must surface as a failed write (EFBIG), not kill the run.
  std::signal(SIGXFSZ, SIG_IGN);
  // A standard error that is a closed pipe must not turn a failure into a
  // signal: the message is lost (the write fails with EPIPE, which Print
  // leaves alone) and the run still exits 1.
  std::signal(SIGPIPE, SIG_IGN);
#ifdef TONERENDER_REFERENCE_BUILD
  const tonerender::RenderOptions options = tonerender::ReferenceOptions;
#else
  const tonerender::RenderOptions options{};
#endif
  const auto error = tonerender::RunProgram(argc > 0 ? argv[0] : nullptr, options);
  if (!error) return 0;
  error->Print(stderr, "tonerender: ");
  return 1;
}
