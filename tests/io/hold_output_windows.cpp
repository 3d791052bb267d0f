// Holds the output file at the path given as a render holds it, from
// OutputFile::Open (its lock taken) until standard input ends, then lets it
// go untouched: .ci/windows shows with it that a second run waits for the
// lock. Prints "held" once the file is held; status 1 with the one line of
// the failure when it cannot be opened.
#include <cstdio>

#include "io/output_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: hold_output FILE\n", stderr);
    return 2;
  }
  tonerender::OutputFile file;
  if (const auto error = file.Open(argv[1])) {
    error->Print(stderr, "hold_output: ");
    return 1;
  }
  std::fputs("held", stdout);
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  file.Abandon();
  return 0;
}
