// The floor for any renderer: writing a given number of bytes into a file from
// memory, with nothing computed. The benchmark times it beside tonerender in
// the same ways: over an existing file of that size, opened in place, onto a
// fresh file (the benchmark removes the file before each such run), and with
// PATH "-" into standard output (a pipe, as `tonerender -o -` writes one).
//
//   tonerender-write-limit [--reserve] BYTES PATH
//   tonerender-write-floor [--runs RUN_BYTES COUNT] BYTES PATH
//
// Two builds of this file. The write floor (TONERENDER_WRITE_FLOOR) is the
// yardstick the targets hold to: its bytes come from a buffer of 1 MiB,
// which stays in the processor's cache while the system call copies it again
// and again, and a file it finds empty gets the room of all of its bytes
// reserved first (fallocate), as tonerender does for a file it creates. With
// --runs, its bytes come instead from COUNT runs of RUN_BYTES each, in turn,
// in memory committed as tonerender commits its tone cache and 1 MiB a
// gathered write: what a renderer that keeps one copy of each distinct tone
// of a score that walks COUNT tones of that length must copy at least. The
// write limit, kept for the figures of earlier runs, writes from a buffer of
// up to 8 MiB, which it fills page by page first (a cost of its own of
// several milliseconds), and reserves nothing unless told to (--reserve).
//
// Exit status 0 when every byte was written, 1 otherwise.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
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
constexpr const char* Usage = "usage: tonerender-write-floor [--runs RUN_BYTES COUNT] BYTES PATH\n";
#else
constexpr std::size_t BufferBytes = std::size_t{8} << 20;
constexpr const char* Name = "tonerender-write-limit";
constexpr const char* Usage = "usage: tonerender-write-limit [--reserve] BYTES PATH\n";
#endif

int Fail(const char* what, const char* path) {
  std::fprintf(stderr, "%s: %s %s: %s\n", Name, what, path, std::strerror(errno));
  return 1;
}

// The number `text` spells, or false.
bool Count(const char* text, unsigned long long& value) {
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return end != text && *end == '\0';
}

// A sample-like pattern: no page of it is all zeros.
void Fill(unsigned char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(i * 131 + 7);
}

// Writes `left` bytes to `fd` from `runs` runs of `run_bytes` bytes each, one
// after another in turn, each at a multiple of 64 bytes in one anonymous
// mapping with huge pages and every page committed first, as the tone cache
// holds a score's distinct tones; 1 MiB a gathered write. Only a byte of
// each page is filled in: what the bytes are changes nothing in a copy, and
// a renderer's own filling of them is its rendering. False when the memory
// or a write fails.
bool WriteFromRuns(int fd, unsigned long long left, std::size_t run_bytes, std::size_t runs) {
  const std::size_t stride = (run_bytes + 63) / 64 * 64;
  const std::size_t bytes = stride * runs;
  void* const area = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return false;
  auto* const source = static_cast<unsigned char*>(area);
  (void)::madvise(source, bytes, MADV_HUGEPAGE);
  // MADV_POPULATE_WRITE, as tonerender commits (Linux 5.14's value, which
  // older C libraries do not name); refused before 5.14, where the filling
  // below commits the pages.
  constexpr int PopulateWrite = 23;
  (void)::madvise(source, bytes, PopulateWrite);
  for (std::size_t at = 0; at < bytes; at += 4096)
    source[at] = static_cast<unsigned char>(at / 4096 * 131 + 7);
  constexpr std::size_t WriteBytes = std::size_t{1} << 20;
  std::size_t run = 0;
  std::size_t into = 0;  // the bytes of the run in hand written so far
  iovec pieces[16];
  while (left > 0) {
    int count = 0;
    std::size_t gathered = 0;
    while (left - gathered > 0 && gathered < WriteBytes && count < 16) {
      const std::size_t take = static_cast<std::size_t>(
          std::min<unsigned long long>({run_bytes - into, WriteBytes - gathered, left - gathered}));
      pieces[count++] = {source + run * stride + into, take};
      gathered += take;
      into += take;
      if (into == run_bytes) {
        into = 0;
        run = (run + 1) % runs;
      }
    }
    // A short write is resumed from its first unwritten byte: rare enough on
    // a file that the pieces are walked again.
    for (std::size_t done = 0; done < gathered;) {
      const ssize_t wrote = ::writev(fd, pieces, count);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return false;
      done += static_cast<std::size_t>(wrote);
      auto skip = static_cast<std::size_t>(wrote);
      int first = 0;
      while (first < count && skip >= pieces[first].iov_len) skip -= pieces[first++].iov_len;
      std::memmove(pieces, pieces + first, static_cast<std::size_t>(count - first) * sizeof(iovec));
      count -= first;
      if (count > 0) {
        pieces[0].iov_base = static_cast<unsigned char*>(pieces[0].iov_base) + skip;
        pieces[0].iov_len -= skip;
      }
    }
    left -= gathered;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(TONERENDER_WRITE_FLOOR)
  const bool reserve = true;
  const bool from_runs = argc == 6 && std::strcmp(argv[1], "--runs") == 0;
  const int first = from_runs ? 4 : 1;
  unsigned long long run_bytes = 0;
  unsigned long long runs = 0;
  if (from_runs && (!Count(argv[2], run_bytes) || !Count(argv[3], runs) || run_bytes == 0 || runs == 0)) {
    std::fprintf(stderr, "%s: not a run length and count: %s %s\n", Name, argv[2], argv[3]);
    return 2;
  }
#else
  const bool from_runs = false;
  const unsigned long long run_bytes = 0;
  const unsigned long long runs = 0;
  const bool reserve = argc == 4 && std::strcmp(argv[1], "--reserve") == 0;
  const int first = reserve ? 2 : 1;
#endif
  if (argc != first + 2) {
    std::fputs(Usage, stderr);
    return 2;
  }
  const char* count = argv[first];
  unsigned long long total = 0;
  if (!Count(count, total)) {
    std::fprintf(stderr, "%s: not a byte count: %s\n", Name, count);
    return 2;
  }
  const char* path = argv[first + 1];
  std::vector<unsigned char> buffer(
      from_runs ? 0 : static_cast<std::size_t>(std::min<unsigned long long>(total, BufferBytes)));
  Fill(buffer.data(), buffer.size());

  // In place as the renderer opens an older file: read-write, not truncated.
  const bool to_standard_output = std::strcmp(path, "-") == 0;
  const int fd = to_standard_output ? STDOUT_FILENO : ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return Fail("cannot open", path);
  struct stat status {};
  if (reserve && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0) {
    // The length still grows as the bytes come; a refusal changes nothing.
    (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(total));
  }
  if (from_runs &&
      !WriteFromRuns(fd, total, static_cast<std::size_t>(run_bytes), static_cast<std::size_t>(runs)))
    return Fail("cannot write", path);
  unsigned long long left = from_runs ? 0 : total;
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
