// The floor for any renderer: writing a given number of bytes into a file from
// memory, with nothing computed. It reserves no room beforehand, as
// tonerender does for a file it creates (fallocate): onto a fresh file the
// renderer can be the faster of the two. The benchmark times it beside tonerender in
// the same ways: over an existing file of that size, opened in place, onto a
// fresh file (the benchmark removes the file before each such run), and with
// PATH "-" into standard output (a pipe, as `tonerender -o -` writes one).
//
//   tonerender-write-limit BYTES PATH
//
// The bytes come from one buffer, filled once, of at most BufferBytes: large
// enough that the system calls cost nothing beside the copying, small enough
// that filling it costs nothing beside writing hundreds of megabytes.
// Exit status 0 when every byte was written, 1 otherwise.

#include <fcntl.h>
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
  if (argc != 3) {
    std::fprintf(stderr, "usage: tonerender-write-limit BYTES PATH\n");
    return 2;
  }
  char* end = nullptr;
  const unsigned long long total = std::strtoull(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0') {
    std::fprintf(stderr, "tonerender-write-limit: not a byte count: %s\n", argv[1]);
    return 2;
  }
  const char* path = argv[2];
  // A sample-like pattern: no page of it is all zeros.
  std::vector<unsigned char> buffer(
      static_cast<std::size_t>(std::min<unsigned long long>(total, BufferBytes)));
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<unsigned char>(i * 131 + 7);

  // In place as the renderer opens an older file: read-write, not truncated.
  const bool to_standard_output = std::strcmp(path, "-") == 0;
  const int fd = to_standard_output ? STDOUT_FILENO : ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return Fail("cannot open", path);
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
