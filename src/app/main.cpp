#include <csignal>
#include <cstdio>

#include "app/driver.h"
#include "audio/wav_writer.h"

int main(int argc, char** argv) {
  // A file size limit must surface as a failed write (EFBIG), not kill the run.
  std::signal(SIGXFSZ, SIG_IGN);
#ifdef TONERENDER_REFERENCE_BUILD
  // The benchmark's yardstick: every tone rendered afresh through the plain buffer.
  const tonerender::RenderOptions options{tonerender::Synthesis::Reference, tonerender::WriteBufferSize};
#else
  const tonerender::RenderOptions options{};
#endif
  const auto error = tonerender::RunProgram(argc > 0 ? argv[0] : nullptr, options);
  if (!error) return 0;
  std::fprintf(stderr, "tonerender: %s\n", error->Message().c_str());
  return 1;
}
