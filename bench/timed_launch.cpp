// How long one command takes, from just before it is started to just after it
// has ended, and its CPU time and peak resident memory: what the benchmark
// records of every run.
//
//   tonerender-timed-launch OUT COMMAND [ARGUMENT...]
//
// Runs COMMAND with this program's standard streams and writes one line to
// OUT: the wall time in seconds, its user+sys CPU time in seconds, its peak
// resident set in KiB. Timed here, the start of this program and of whatever
// starts it (the benchmark's Python) is no part of the figure: a run of a few
// milliseconds is then not a few milliseconds longer by the measuring (GNU
// time, started from the benchmark, added about as much as an empty program
// takes). The peak resident set is the command's own, as GNU time reports
// it: a command started straight from a large process would report that
// process's.
//
// Exit status: the command's, 128 + N when signal N ended it, 127 when it
// could not be started, 2 on a wrong command line, 1 when OUT cannot be
// written.

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double Since(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) +
         static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: tonerender-timed-launch OUT COMMAND [ARGUMENT...]\n", stderr);
    return 2;
  }
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "tonerender-timed-launch: cannot start %s: %s\n", argv[2], std::strerror(errno));
    return 127;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "tonerender-timed-launch: cannot run %s: %s\n", argv[2], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  pid_t waited = 0;
  do {
    waited = wait4(child, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  const double wall = Since(start);
  if (waited < 0) {
    std::fprintf(stderr, "tonerender-timed-launch: cannot wait for %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "%.9f %.6f %ld\n", wall, Seconds(usage.ru_utime) + Seconds(usage.ru_stime),
               usage.ru_maxrss);
  if (std::fclose(out) != 0) return 1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
