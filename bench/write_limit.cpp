// The floor for any renderer: writing a given number of bytes into a file from
// memory, with nothing computed. The benchmark times it beside tonerender in
// the same ways: over an existing file of that size, opened in place, onto a
// fresh file (the benchmark removes the file before each such run), and with
// PATH "-" into standard output (a pipe, as `tonerender -o -` writes one).
//
//   tonerender-write-limit [--reserve] BYTES PATH
//   tonerender-write-floor [--runs LIST [--commit-threads N | --source FILE]] BYTES PATH
//
// Two builds of this file. The write floor (TONERENDER_WRITE_FLOOR) is the
// yardstick the targets hold to: its bytes come from a buffer of 1 MiB,
// which stays in the processor's cache while the system call copies it again
// and again, and a file it finds empty gets the room of all of its bytes
// reserved first (fallocate), as tonerender does for a file it creates.
//
// With --runs, its bytes come instead from the runs of LIST, in the order
// given and then again from the first, each run in memory of its own,
// committed first as tonerender commits its tone cache, 1 MiB a gathered
// write: what a renderer that keeps one copy of each distinct tone must copy
// at least. LIST is comma-separated items RUN_BYTES or RUN_BYTESxCOUNT (COUNT
// runs of that length one after another): "352802x62" is the hour's 62
// distinct tones, which it takes in turn, and a list with a run for every
// tone of a score whose tones are all distinct, in the file's order, is that
// score's every byte once. The commit goes in 2 MiB slices (a huge page
// each) shared by the calling thread and N-1 threads started for it
// (--commit-threads, default 1), as the tone cache shares its commit with
// its helpers: the kernel zeroes every page of it, which any renderer that
// keeps its tones pays for in a process of its own. With --source the runs'
// memory is FILE instead, mapped shared with its pages mapped ahead
// (MAP_POPULATE): pages the page cache holds already, which no one zeroes,
// so that the copy from memory out of the processor's caches is measured
// without the commit. A FILE shorter than the runs' memory is made that long
// first (the benchmark's untimed run before the timed ones does it).
//
// The write limit, kept for the figures of earlier runs, writes from a
// buffer of up to 8 MiB, which it fills page by page first (a cost of its
// own of several milliseconds), and reserves nothing unless told to
// (--reserve).
//
// Exit status 0 when every byte was written, 1 otherwise, 2 for a wrong
// command line.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "length_list.h"

namespace {

#if defined(TONERENDER_WRITE_FLOOR)
constexpr std::size_t BufferBytes = std::size_t{1} << 20;
constexpr const char* Name = "tonerender-write-floor";
constexpr const char* Usage =
    "usage: tonerender-write-floor [--runs LIST [--commit-threads N | --source FILE]] BYTES PATH\n";
#else
constexpr std::size_t BufferBytes = std::size_t{8} << 20;
constexpr const char* Name = "tonerender-write-limit";
constexpr const char* Usage = "usage: tonerender-write-limit [--reserve] BYTES PATH\n";
#endif

int Fail(const char* what, const char* path) {
  std::fprintf(stderr, "%s: %s %s: %s\n", Name, what, path, std::strerror(errno));
  return 1;
}

using tonerender::bench::DecimalNumber;

// A sample-like pattern: no page of it is all zeros.
void Fill(unsigned char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(i * 131 + 7);
}

// Each run at a multiple of 64 bytes after the one before, as the tone cache
// lays out its tones.
std::size_t Stride(std::size_t run_bytes) { return (run_bytes + 63) / 64 * 64; }

constexpr std::size_t HugePage = std::size_t{2} << 20;

// An anonymous mapping of `bytes` that starts on a huge page and asks for
// huge pages, as the tone cache maps its area, or nullptr.
unsigned char* MapHuge(std::size_t bytes) {
  const std::size_t slack = HugePage;
  void* const base =
      ::mmap(nullptr, bytes + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  auto* const first = static_cast<unsigned char*>(base);
  const auto at = reinterpret_cast<std::uintptr_t>(base);
  const std::size_t head = (HugePage - at % HugePage) % HugePage;
  if (head > 0) (void)::munmap(first, head);
  if (slack > head) (void)::munmap(first + head + bytes, slack - head);
  (void)::madvise(first + head, bytes, MADV_HUGEPAGE);
  return first + head;
}

// Commits every page of area[0, bytes) in slices of a huge page, which
// `threads` threads (the calling one among them) claim in turn, as the tone
// cache's helpers share its commit: MADV_POPULATE_WRITE (Linux 5.14's value,
// which older C libraries do not name), or where the kernel refuses it, a
// byte of each page written. Every page is then the kernel's zeroed page
// with one byte set, as for a renderer whose filling of it is its rendering.
void Commit(unsigned char* area, std::size_t bytes, unsigned threads) {
  constexpr int PopulateWrite = 23;
  const std::size_t slices = (bytes + HugePage - 1) / HugePage;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t slice = next++; slice < slices; slice = next++) {
      unsigned char* const begin = area + slice * HugePage;
      const std::size_t length = std::min(HugePage, bytes - slice * HugePage);
      if (::madvise(begin, length, PopulateWrite) != 0) {
        for (std::size_t at = 0; at < length; at += 4096) begin[at] = 1;
      }
      for (std::size_t at = 0; at < length; at += 4096)
        begin[at] = static_cast<unsigned char>((slice * HugePage + at) / 4096 * 131 + 7);
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < threads; ++i) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
}

// The first `bytes` of the file at `path`, mapped shared and read-only with
// every page mapped ahead, or nullptr. A shorter file is made that long
// first, its bytes a sample-like pattern.
const unsigned char* MapFile(const char* path, std::size_t bytes) {
  const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat status {};
  bool ready = ::fstat(fd, &status) == 0;
  if (ready && static_cast<std::size_t>(status.st_size) < bytes) {
    std::vector<unsigned char> pattern(std::size_t{1} << 20);
    Fill(pattern.data(), pattern.size());
    for (std::size_t at = 0; ready && at < bytes;) {
      const std::size_t piece = std::min(pattern.size(), bytes - at);
      const ssize_t wrote = ::pwrite(fd, pattern.data(), piece, static_cast<off_t>(at));
      if (wrote < 0 && errno == EINTR) continue;
      ready = wrote > 0;
      at += ready ? static_cast<std::size_t>(wrote) : 0;
    }
  }
  void* const area = ready ? ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0) : MAP_FAILED;
  (void)::close(fd);
  return area == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(area);
}

// Writes `left` bytes to `fd` from the runs of `source`, laid out by Stride,
// one after another in the order of `runs` and then again from the first,
// 1 MiB a gathered write. False when a write fails.
bool WriteFromRuns(int fd, unsigned long long left, const unsigned char* source,
                   const std::vector<std::size_t>& runs) {
  constexpr std::size_t WriteBytes = std::size_t{1} << 20;
  constexpr int MostPieces = 64;
  std::size_t run = 0;
  std::size_t offset = 0;  // where the run in hand begins
  std::size_t into = 0;    // the bytes of the run in hand written so far
  iovec pieces[MostPieces];
  while (left > 0) {
    int count = 0;
    std::size_t gathered = 0;
    while (left - gathered > 0 && gathered < WriteBytes && count < MostPieces) {
      const std::size_t take = static_cast<std::size_t>(
          std::min<unsigned long long>({runs[run] - into, WriteBytes - gathered, left - gathered}));
      pieces[count++] = {const_cast<unsigned char*>(source + offset + into), take};
      gathered += take;
      into += take;
      if (into == runs[run]) {
        into = 0;
        offset += Stride(runs[run]);
        if (++run == runs.size()) run = offset = 0;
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

// What the command line asks for.
struct Request {
  bool reserve = false;
  std::vector<std::size_t> runs;  // none: the bytes come from the buffer
  unsigned commit_threads = 1;
  const char* source = nullptr;  // --source: the runs' memory a file's pages
  unsigned long long total = 0;
  const char* path = nullptr;
};

// The request argv spells, or false after a message.
bool Read(int argc, char** argv, Request& request) {
  int at = 1;
#if defined(TONERENDER_WRITE_FLOOR)
  request.reserve = true;
  bool listed = false;
  while (at + 1 < argc && argv[at][0] == '-' && argv[at][1] == '-') {
    const std::string_view option = argv[at];
    const char* const value = argv[at + 1];
    if (option == "--runs" && !listed) {
      if (!tonerender::bench::LengthList(value, std::size_t{1} << 24, request.runs)) {
        std::fprintf(stderr, "%s: not a list of run lengths: %s\n", Name, value);
        return false;
      }
      listed = true;
    } else if (option == "--source") {
      request.source = value;
    } else if (option == "--commit-threads") {
      unsigned long long threads = 0;
      if (!DecimalNumber(value, threads) || threads == 0 || threads > 1024) {
        std::fprintf(stderr, "%s: not a number of threads: %s\n", Name, value);
        return false;
      }
      request.commit_threads = static_cast<unsigned>(threads);
    } else {
      break;
    }
    at += 2;
  }
#else
  if (argc > 1 && std::strcmp(argv[1], "--reserve") == 0) {
    request.reserve = true;
    at = 2;
  }
#endif
  if (argc != at + 2 ||
      (request.runs.empty() && (request.source != nullptr || request.commit_threads != 1))) {
    std::fputs(Usage, stderr);
    return false;
  }
  if (!DecimalNumber(argv[at], request.total)) {
    std::fprintf(stderr, "%s: not a byte count: %s\n", Name, argv[at]);
    return false;
  }
  request.path = argv[at + 1];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Request request;
  if (!Read(argc, argv, request)) return 2;
  const char* const path = request.path;
  const unsigned char* source = nullptr;
  if (!request.runs.empty()) {
    std::size_t bytes = 0;
    for (const std::size_t run : request.runs) bytes += Stride(run);
    if (request.source != nullptr) {
      source = MapFile(request.source, bytes);
      if (source == nullptr) return Fail("cannot map the runs of", request.source);
    } else {
      unsigned char* const area = MapHuge(bytes);
      if (area == nullptr) return Fail("cannot map the runs for", path);
      Commit(area, bytes, request.commit_threads);
      source = area;
    }
  }
  const bool from_runs = source != nullptr;
  std::vector<unsigned char> buffer(
      from_runs ? 0 : static_cast<std::size_t>(std::min<unsigned long long>(request.total, BufferBytes)));
  Fill(buffer.data(), buffer.size());

  // In place as the renderer opens an older file: read-write, not truncated.
  const bool to_standard_output = std::strcmp(path, "-") == 0;
  const int fd = to_standard_output ? STDOUT_FILENO : ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return Fail("cannot open", path);
  struct stat status {};
  if (request.reserve && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0) {
    // The length still grows as the bytes come; a refusal changes nothing.
    (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(request.total));
  }
  if (from_runs && !WriteFromRuns(fd, request.total, source, request.runs)) return Fail("cannot write", path);
  unsigned long long left = from_runs ? 0 : request.total;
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
