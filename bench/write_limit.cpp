// The floor for any renderer: writing a given number of bytes into a file from
// memory, with nothing computed. The benchmark times it beside tonerender in
// the same ways: over an existing file of that size, opened in place, onto a
// fresh file (the benchmark removes the file before each such run), and with
// PATH "-" into standard output (a pipe, as `tonerender -o -` writes one).
//
//   tonerender-write-limit [--reserve] BYTES PATH
//   tonerender-write-floor BYTES PATH
//
// Two builds of this file. The write floor (TONERENDER_WRITE_FLOOR) is the
// yardstick the targets hold to: its bytes come from a buffer of 1 MiB,
// which stays in the processor's cache while the system call copies it again
// and again, and a file it finds empty gets the room of all of its bytes
// reserved first (fallocate), as tonerender does for a file it creates. The
// write limit, kept for the figures of earlier runs, writes from a buffer of
// up to 8 MiB, which it fills page by page first (a cost of its own of
// several milliseconds), and reserves nothing unless told to (--reserve).
//
// Exit status 0 when every byte was written, 1 otherwise.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

#if defined(TONERENDER_WRITE_FLOOR)
constexpr std::size_t BufferBytes = std::size_t{1} << 20;
constexpr const char* Name = "tonerender-write-floor";
constexpr const char* Usage = "usage: tonerender-write-floor BYTES PATH\n";
#else
constexpr std::size_t BufferBytes = std::size_t{8} << 20;
constexpr const char* Name = "tonerender-write-limit";
constexpr const char* Usage = "usage: tonerender-write-limit [--reserve] BYTES PATH\n";
#endif

int Fail(const char* what, const char* path) {
  std::fprintf(stderr, "%s: %s %s: %s\n", Name, what, path, std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(TONERENDER_WRITE_FLOOR)
  const bool reserve = true;
  const int first = 1;
#else
  const bool reserve = argc == 4 && std::strcmp(argv[1], "--reserve") == 0;
  const int first = reserve ? 2 : 1;
#endif
  if (argc != first + 2) {
    std::fputs(Usage, stderr);
    return 2;
  }
  const char* count = argv[first];
  char* end = nullptr;
  const unsigned long long total = std::strtoull(count, &end, 10);
  if (end == count || *end != '\0') {
    std::fprintf(stderr, "%s: not a byte count: %s\n", Name, count);
    return 2;
  }
  const char* path = argv[first + 1];
  // A sample-like pattern: no page of it is all zeros.
  std::vector<unsigned char> buffer(
      static_cast<std::size_t>(std::min<unsigned long long>(total, BufferBytes)));
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<unsigned char>(i * 131 + 7);

  // In place as the renderer opens an older file: read-write, not truncated.
  const bool to_standard_output = std::strcmp(path, "-") == 0;
  const int fd = to_standard_output ? STDOUT_FILENO : ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return Fail("cannot open", path);
  struct stat status {};
  if (reserve && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0) {
    // The length still grows as the bytes come; a refusal changes nothing.
    (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(total));
  }
  unsigned long long left = total;
  while (left > 0) {
    const std::size_t piece = static_cast<std::size_t>(std::min<unsigned long long>(left, buffer.size()));
    const ssize_t wrote = ::write(fd, buffer.data(), piece);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return Fail("cannot write", path);
    left -= static_cast<unsigned long long>(wrote);
  }
  if (::close(fd) != 0) return Fail("cannot close", path);
  return 0;
}
