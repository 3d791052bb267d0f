// The floor for a score of one long note: the program's start-up and one
// chain of STEPS dependent steps. A tone's steps cannot overlap, since each
// needs the x and y of the step before; only the envelope factors could be
// worked out elsewhere beforehand. Each step here is shorter than any that
// gives the right samples (tone.h has the exact step): the factor is one
// number loaded once (no exponential), and each half of the step is one
// multiplication by w times the factor or by w over it, worked out once, in
// place of a multiplication and a multiplication or a division; the roundings
// to single are the processor's conversions. Linked as tonerender is, so that
// start-up costs the two the same: the benchmark holds the reference's wall
// to this one's for the most that reference over fast can reach for such a
// score.
//
//   tonerender-chain-floor [--score FILE] [--keep] STEPS [PATH [BYTES]]
//   tonerender-chain-floor [--score FILE] --keep LIST [PATH [BYTES]]
//
// Alone, the steps' samples are kept nowhere. With PATH, each step's sample
// (its 16 bits) is stored, and a file of BYTES bytes (44 + 2 x STEPS, a WAV
// file's size, unless given) is written to PATH, created afresh with its
// room reserved first (fallocate) as tonerender reserves a file it creates:
// 44 bytes standing for the header, then the samples, from a 64 KiB buffer
// written each time it fills, which stays in the processor's cache: the
// least a renderer of one note does to write its file. The bytes are no
// WAV file's; only their number is.
//
// --keep stores every sample instead in memory mapped and committed for all
// of them before the first step (MADV_POPULATE_WRITE, as tonerender commits
// its tone cache) and unmapped at the end, as a renderer keeps each distinct
// tone of a score that takes tones again; PATH's bytes then come from that
// memory once every step is done, 1 MiB a gathered write, the samples again
// from the first for as long as BYTES lasts: the distinct samples of a
// short tune stepped, kept and written as its takes repeat them. --score
// reads FILE whole first, as tonerender reads its score.
//
// A LIST (comma-separated LENGTH or LENGTHxCOUNT items) in place of STEPS
// gives several chains, one a tone: a short tune's distinct tones. Chains
// do not depend on each other, so they are stepped side by side, the
// longest first, 8 at a time in one loop as long as the longest of the 8:
// the 8 steps of a turn overlap in the processor, and the tones cost about
// their longest chains' steps, the least any renderer spends on them
// (tonerender's vectors step 4 tones at a time). Each chain's samples are
// kept one chain after another, the memory committed as above.
//
// Exit status 0, 1 when a file cannot be read or written, 2 for a wrong
// command line.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "length_list.h"

namespace {

// Read once, so that the compiler can neither fold them nor drop the steps.
volatile double factor_source = 0.97;
volatile float frequency_source = 440.0f;
volatile float result_sink;

constexpr const char* Usage = "usage: tonerender-chain-floor [--score FILE] [--keep] STEPS [PATH [BYTES]]\n";
constexpr std::size_t HeaderBytes = 44;
constexpr std::size_t BufferSamples = std::size_t{32} << 10;  // 64 KiB

int Fail(const char* what, const char* path) {
  std::fprintf(stderr, "tonerender-chain-floor: %s %s: %s\n", what, path, std::strerror(errno));
  return 1;
}

using tonerender::bench::DecimalNumber;

// Writes all of bytes[0, count) to fd. False when a write fails.
bool WriteAll(int fd, const void* bytes, std::size_t count) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  while (count > 0) {
    const ssize_t wrote = ::write(fd, at, count);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    at += wrote;
    count -= static_cast<std::size_t>(wrote);
  }
  return true;
}

// Reads the file at `path` whole into memory of its own, then lets it go.
bool ReadWhole(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char chunk[4096];
  volatile char last = 0;
  ssize_t got = 0;
  while ((got = ::read(fd, chunk, sizeof chunk)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      (void)::close(fd);
      return false;
    }
    last = chunk[got - 1];
  }
  static_cast<void>(last);
  return ::close(fd) == 0;
}

// The steps, each sample stored at out[k % wrap] when out is given, and
// `full` called with the buffer each time it wraps (and with what is left at
// the end); false when `full` says so.
template <typename Full>
bool Steps(unsigned long long steps, std::int16_t* out, std::size_t wrap, Full full) {
  const double e = factor_source;
  const double w = static_cast<float>(2.0 * 3.1416 * frequency_source / 44100.0);
  const double w_times_e = w * e;
  const double w_over_e = w / e;
  double x = 32000.0;
  double y = 0.0;
  std::size_t at = 0;
  for (unsigned long long k = 0; k < steps; ++k) {
    y = static_cast<float>(y + x * w_times_e);
    x = static_cast<float>(x - y * w_over_e);
    if (out != nullptr) {
      out[at] = static_cast<std::int16_t>(static_cast<int>(y));
      if (++at == wrap) {
        if (!full(at)) return false;
        at = 0;
      }
    }
  }
  result_sink = static_cast<float>(x + y);
  return out == nullptr || at == 0 || full(at);
}

// Steps the chains of `lengths`, 8 side by side, storing chain j's sample k
// at out[start_j + k], where start_j is the sum of the lengths before it:
// the longest first, each turn as long as its longest chain.
void SideBySide(const std::vector<std::size_t>& lengths, std::int16_t* out) {
  constexpr std::size_t Lanes = 8;
  std::vector<std::size_t> order(lengths.size());
  std::vector<std::size_t> start(lengths.size());
  for (std::size_t j = 0, at = 0; j < lengths.size(); at += lengths[j++]) {
    order[j] = j;
    start[j] = at;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return lengths[a] > lengths[b]; });
  const double e = factor_source;
  const double w = static_cast<float>(2.0 * 3.1416 * frequency_source / 44100.0);
  const double w_times_e = w * e;
  const double w_over_e = w / e;
  for (std::size_t first = 0; first < order.size(); first += Lanes) {
    const std::size_t lanes = std::min(Lanes, order.size() - first);
    double x[Lanes];
    double y[Lanes];
    for (std::size_t lane = 0; lane < Lanes; ++lane) {
      x[lane] = 32000.0 - static_cast<double>(lane);
      y[lane] = 0.0;
    }
    // The turn in stretches over which the same lanes are within their
    // chains (the longest first: a shrinking prefix). A lane past its chain,
    // or past the chains, goes on stepping into a spare sample that it
    // overwrites (a stride of 0): the turn's steps take no longer for it.
    std::int16_t spare[Lanes] = {};
    for (std::size_t from = 0; from < lengths[order[first]];) {
      std::int16_t* to[Lanes];
      std::size_t stride[Lanes];
      std::size_t until = lengths[order[first]];
      for (std::size_t lane = 0; lane < Lanes; ++lane) {
        const std::size_t length = lane < lanes ? lengths[order[first + lane]] : 0;
        const bool within = from < length;
        to[lane] = within ? out + start[order[first + lane]] : spare + lane;
        stride[lane] = within ? 1 : 0;
        if (within) until = std::min(until, length);
      }
      for (std::size_t k = from; k < until; ++k) {
        for (std::size_t lane = 0; lane < Lanes; ++lane) {
          y[lane] = static_cast<float>(y[lane] + x[lane] * w_times_e);
          x[lane] = static_cast<float>(x[lane] - y[lane] * w_over_e);
          to[lane][k * stride[lane]] = static_cast<std::int16_t>(static_cast<int>(y[lane]));
        }
      }
      from = until;
    }
    float sink = 0.0f;
    for (std::size_t lane = 0; lane < Lanes; ++lane) sink += static_cast<float>(x[lane] + y[lane]);
    result_sink = sink;
  }
}

// Writes `left` bytes to fd from samples[0, count), again from the first
// sample for as long as `left` lasts, 1 MiB a gathered write.
bool WriteFromKept(int fd, const std::int16_t* samples, std::size_t count, unsigned long long left) {
  const auto* const bytes = reinterpret_cast<const unsigned char*>(samples);
  const std::size_t size = 2 * count;
  constexpr std::size_t WriteBytes = std::size_t{1} << 20;
  constexpr int MostPieces = 16;
  std::size_t into = 0;
  while (left > 0) {
    iovec pieces[MostPieces];
    int pieces_used = 0;
    std::size_t gathered = 0;
    while (left - gathered > 0 && gathered < WriteBytes && pieces_used < MostPieces) {
      const std::size_t take = static_cast<std::size_t>(
          std::min<unsigned long long>({size - into, WriteBytes - gathered, left - gathered}));
      pieces[pieces_used++] = {const_cast<unsigned char*>(bytes + into), take};
      gathered += take;
      into = (into + take) % size;
    }
    const ssize_t wrote = ::writev(fd, pieces, pieces_used);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    // A short write is taken up again from its first unwritten byte.
    const auto short_by = gathered - static_cast<std::size_t>(wrote);
    into = (into + size - short_by % size) % size;
    left -= static_cast<unsigned long long>(wrote);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* score = nullptr;
  bool keep = false;
  int at = 1;
  for (; at < argc && argv[at][0] == '-' && argv[at][1] == '-'; ++at) {
    const std::string_view option = argv[at];
    if (option == "--keep") {
      keep = true;
    } else if (option == "--score" && at + 1 < argc) {
      score = argv[++at];
    } else {
      std::fputs(Usage, stderr);
      return 2;
    }
  }
  unsigned long long steps = 0;
  unsigned long long total = 0;
  std::vector<std::size_t> chains;
  const int left_over = argc - at;
  const bool listed = left_over >= 1 && std::strpbrk(argv[at], ",x") != nullptr;
  if (left_over < 1 || left_over > 3 ||
      (listed ? !tonerender::bench::LengthList(argv[at], std::size_t{1} << 20, chains)
              : !DecimalNumber(argv[at], steps)) ||
      (left_over == 3 && !DecimalNumber(argv[at + 2], total))) {
    std::fputs(Usage, stderr);
    return 2;
  }
  for (const std::size_t length : chains) steps += length;
  if (listed && !keep) {
    std::fputs("tonerender-chain-floor: a list of chains needs --keep\n", stderr);
    return 2;
  }
  const char* const path = left_over >= 2 ? argv[at + 1] : nullptr;
  if (left_over < 3) total = HeaderBytes + 2 * steps;
  if (path != nullptr && !keep && total != HeaderBytes + 2 * steps) {
    std::fputs("tonerender-chain-floor: a file of other than 44 + 2 x STEPS bytes needs --keep\n", stderr);
    return 2;
  }
  if (keep && steps == 0) {
    std::fputs("tonerender-chain-floor: --keep needs a step\n", stderr);
    return 2;
  }
  if (score != nullptr && !ReadWhole(score)) return Fail("cannot read", score);

  std::int16_t* kept = nullptr;
  const std::size_t kept_bytes = keep ? static_cast<std::size_t>(2 * steps) : 0;
  if (keep) {
    void* const area =
        ::mmap(nullptr, kept_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return Fail("cannot map the samples for", path != nullptr ? path : "the steps");
    // MADV_POPULATE_WRITE (Linux 5.14's value, which older C libraries do
    // not name); refused before 5.14, where the steps' stores commit the pages.
    constexpr int PopulateWrite = 23;
    (void)::madvise(area, kept_bytes, PopulateWrite);
    kept = static_cast<std::int16_t*>(area);
  }

  // Every sample kept, then written: the steps of a list side by side, or of one chain.
  const auto step_kept = [&] {
    if (listed) {
      SideBySide(chains, kept);
      return true;
    }
    return Steps(steps, kept, kept_bytes / 2, [](std::size_t) { return true; });
  };
  if (path == nullptr) {
    if (!step_kept()) return 1;
  } else {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Fail("cannot open", path);
    // The length still grows as the bytes come; a refusal changes nothing.
    (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(total));
    const unsigned char header[HeaderBytes] = {'R', 'I', 'F', 'F'};
    bool written = WriteAll(fd, header, std::min<unsigned long long>(HeaderBytes, total));
    if (written && keep) {
      written = step_kept() && WriteFromKept(fd, kept, kept_bytes / 2,
                                             total - std::min<unsigned long long>(HeaderBytes, total));
    } else if (written) {
      static std::int16_t buffer[BufferSamples];
      written = Steps(steps, buffer, BufferSamples,
                      [fd](std::size_t count) { return WriteAll(fd, buffer, 2 * count); });
    }
    if (!written) return Fail("cannot write", path);
    if (::close(fd) != 0) return Fail("cannot close", path);
  }
  if (keep) (void)::munmap(kept, kept_bytes);
  return 0;
}
