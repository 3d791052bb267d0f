#include <csignal>
#include <cstdio>

#include "app/driver.h"

int main(int argc, char** argv) {
  // A file size limit must surface as a failed write (EFBIG), not kill the run.
  std::signal(SIGXFSZ, SIG_IGN);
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
