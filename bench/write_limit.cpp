// The floor for any renderer: writing a given number of bytes into a file from
// memory, with nothing computed. The benchmark times it beside tonerender in
// the same ways: over an existing file of that size, opened in place, onto a
// fresh file (the benchmark removes the file before each such run), and with
// PATH "-" into standard output (a pipe, as `tonerender -o -` writes one).
//
//   tonerender-write-limit [--reserve] BYTES PATH
//
// Plain, it reserves no room beforehand: onto a fresh file tonerender, which
// reserves the room of a file it creates (fallocate), can be the faster of
// the two, and the targets on the write limit hold against this plain
// writer. With --reserve it first reserves BYTES of a file it finds empty,
// as tonerender does: the floor a renderer's fresh file can reach, against
// which the benchmark states how far its ratios to the reference can go.
//
// The bytes come from one buffer, filled once, of at most BufferBytes: large
// enough that the system calls cost nothing beside the copying, small enough
// that filling it costs nothing beside writing hundreds of megabytes.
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

constexpr std::size_t BufferBytes = std::size_t{8} << 20;

int Fail(const char* what, const char* path) {
  std::fprintf(stderr, "tonerender-write-limit: %s %s: %s\n", what, path, std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool reserve = argc == 4 && std::strcmp(argv[1], "--reserve") == 0;
  if (argc != (reserve ? 4 : 3)) {
    std::fprintf(stderr, "usage: tonerender-write-limit [--reserve] BYTES PATH\n");
    return 2;
  }
  const char* count = argv[reserve ? 2 : 1];
  char* end = nullptr;
  const unsigned long long total = std::strtoull(count, &end, 10);
  if (end == count || *end != '\0') {
    std::fprintf(stderr, "tonerender-write-limit: not a byte count: %s\n", count);
    return 2;
  }
  const char* path = argv[reserve ? 3 : 2];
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
