// What writing a score costs when no copy of its distinct tones is kept:
// every take rendered again, in stretches, into small buffers just ahead of
// the write, by helper threads, and written from there by one writer. Beside
// the write floor (bench/write_limit.cpp) it answers whether a source that
// another core has just filled is cheaper to copy into the file than one copy
// of every distinct tone held in memory, which the renderer copies from.
//
//   tonerender-rerender-floor [--helpers N] [--group G] [--stretch S] [--ahead D] [--report]
//                             [--fill | --stale] TAKES SECONDS PATH
//
// The score is TAKES notes of SECONDS each walking the note table from C0
// (take i is NoteTable[i % 62]), as the benchmark's hour is: the file at PATH
// gets the very bytes tonerender writes for it, header included, in place
// over an existing file, or onto a fresh one whose room is reserved first as
// tonerender and the write floor reserve it.
//
// The work: groups of G consecutive takes (default 16, each group one
// ToneGroup over one envelope shared by every take, as the tone cache renders
// its groups), helper k rendering groups k, k + N, k + 2N, ... (default N:
// the processors less one), each group in stretches of S samples (default
// 2^14, 512 KiB a slot for 16 takes: a helper's slots stay in its 1 MiB L2)
// into a ring of D slots of its own (default 4), a slot holding one stretch of
// every take of the group. The writer takes the helpers' slots in turn, one
// slot of each, and writes each take's stretch at its place in the file (one
// pwrite a take: the takes of a stretch lie apart in the file), then hands
// the slot back. With S at least a take's samples every take is written
// whole, and in the file's order. The envelope is filled by the helpers
// first, a slice each. With --report it prints to standard error how long
// the writer wrote and, of that, waited for slots, and how long the helpers
// waited for free ones: the writer's time less its waits is what an ideal
// re-render, whose helpers the writer never waits for, would take. --fill
// and --stale (below) take the rendering out, for the copy's own cost.
//
// Exit status 0 when every byte was written, 1 when the file or a write
// failed, 2 on a wrong command line.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "audio/tone.h"
#include "audio/tone_group.h"
#include "audio/wav_header.h"
#include "score/tables.h"

namespace {

constexpr const char* Name = "tonerender-rerender-floor";
constexpr const char* Usage =
    "usage: tonerender-rerender-floor [--helpers N] [--group G] [--stretch S] [--ahead D] [--report]\n"
    "                                 [--fill | --stale] TAKES SECONDS PATH\n";

using Clock = std::chrono::steady_clock;

bool Count(const char* text, unsigned long long& value) {
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return end != text && *end == '\0';
}

// Where a slot's samples come from: the tones rendered (the default, the
// program's bytes), or, to take the rendering out of the figure, a constant
// stored by the helper (--fill) or nothing at all, the slot as it stands
// (--stale): the writer then copies from memory that another core has just
// written, or from memory no core writes.
enum class Source { Render, Fill, Stale };

struct Plan {
  Source source = Source::Render;
  std::size_t takes = 0;
  float seconds = 0;
  std::size_t samples = 0;  // a take's
  std::size_t helpers = 0;
  std::size_t group = 16;
  std::size_t stretch = std::size_t{1} << 14;
  std::size_t ahead = 4;
  bool report = false;

  std::size_t Groups() const { return (takes + group - 1) / group; }
  std::size_t Stretches() const { return (samples + stretch - 1) / stretch; }
  // The pieces (group, stretch) helper h renders, in the order it renders them.
  std::size_t PiecesOf(std::size_t h) const {
    const std::size_t groups = Groups() > h ? (Groups() - h + helpers - 1) / helpers : 0;
    return groups * Stretches();
  }
};

// One helper's ring: slot i % ahead holds its piece i. `made` and `taken`
// count the pieces filled and written; each side waits on the other's count.
// Each count has a cache line of its own, shared only with what the same
// side writes or nobody does.
struct Ring {
  alignas(64) std::atomic<std::uint64_t> made{0};
  std::unique_ptr<std::int16_t[]> slots;
  std::uint64_t waited_ns = 0;  // the helper's waits for a free slot
  alignas(64) std::atomic<std::uint64_t> taken{0};
};

// Waits until `counter` differs from `seen`, spinning, and yielding the
// processor now and then to whatever else is ready to run there (on a busy
// machine, maybe the very thread waited for). A hand-over that sleeps and
// wakes a thread costs the writer a system call and the woken core an
// interrupt for every slot: with 14 helpers that was most of the writer's
// time, and a re-render pipeline would hand its slots over without either.
std::uint64_t WaitPast(const std::atomic<std::uint64_t>& counter, std::uint64_t seen) {
  for (unsigned spin = 1;; ++spin) {
    const std::uint64_t now = counter.load(std::memory_order_acquire);
    if (now != seen) return now;
    if (spin % 4096 == 0) {
      std::this_thread::yield();
    } else {
#if defined(__x86_64__)
      __builtin_ia32_pause();
#endif
    }
  }
}

void Help(const Plan& plan, std::size_t h, std::span<double> envelope, std::atomic<std::size_t>& filled,
          Ring& ring) {
  const float n = tonerender::NoteLength(plan.seconds);
  // This helper's slice of the shared envelope, then wait for every slice.
  const std::size_t begin = plan.samples * h / plan.helpers;
  const std::size_t end = plan.samples * (h + 1) / plan.helpers;
  tonerender::FillEnvelope(n, static_cast<std::int64_t>(begin), envelope.subspan(begin, end - begin));
  filled.fetch_add(1, std::memory_order_acq_rel);
  filled.notify_all();
  for (std::size_t seen = filled.load(std::memory_order_acquire); seen < plan.helpers;
       seen = filled.load(std::memory_order_acquire))
    filled.wait(seen, std::memory_order_acquire);

  const std::size_t slot_samples = plan.group * plan.stretch;
  std::uint64_t piece = 0;
  for (std::size_t g = h; g < plan.Groups(); g += plan.helpers) {
    const std::size_t first_take = g * plan.group;
    const std::size_t tones = std::min(plan.group, plan.takes - first_take);
    std::vector<float> frequencies;
    for (std::size_t t = first_take; t < first_take + tones; ++t)
      frequencies.push_back(tonerender::NoteTable[t % tonerender::NoteTable.size()].value);
    tonerender::ToneGroup group(frequencies);
    std::vector<std::int16_t*> outputs(tones);
    for (std::size_t first = 0; first < plan.samples; first += plan.stretch, ++piece) {
      const std::size_t count = std::min(plan.stretch, plan.samples - first);
      if (piece >= plan.ahead) {
        const std::uint64_t free_from = piece - plan.ahead;  // the piece whose slot this is
        std::uint64_t taken = ring.taken.load(std::memory_order_acquire);
        if (taken <= free_from) {
          const auto start = Clock::now();
          while (taken <= free_from) taken = WaitPast(ring.taken, taken);
          ring.waited_ns += static_cast<std::uint64_t>(
              std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
        }
      }
      std::int16_t* const slot = ring.slots.get() + (piece % plan.ahead) * slot_samples;
      // The group writes sample k of tone i at outputs[i][k]: each take's row of
      // the slot, placed so that its sample `first` is the row's first (the
      // pointer lies before the row; the group stores only at first and on).
      for (std::size_t i = 0; i < tones; ++i) outputs[i] = slot + i * plan.stretch - first;
      if (plan.source == Source::Render) {
        group.Render(std::span<const double>(envelope).subspan(first, count), first, outputs);
      } else if (plan.source == Source::Fill) {
        for (std::size_t i = 0; i < tones; ++i)
          std::fill_n(slot + i * plan.stretch, count, static_cast<std::int16_t>(piece));
      }
      ring.made.store(piece + 1, std::memory_order_release);
    }
  }
}

bool WriteAll(int fd, const void* bytes, std::size_t size, off_t at) {
  const auto* from = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    const ssize_t wrote = ::pwrite(fd, from, size, at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    from += wrote;
    size -= static_cast<std::size_t>(wrote);
    at += wrote;
  }
  return true;
}

// The writer: one slot of each helper in turn, each take's stretch at its
// place. False when a write fails (the helpers are then let run out).
bool Write(const Plan& plan, int fd, std::vector<Ring>& rings, std::uint64_t& waited_ns) {
  const std::size_t slot_samples = plan.group * plan.stretch;
  const auto header = tonerender::HeaderBytes(tonerender::WavHeaderForLength(
      static_cast<std::int64_t>(tonerender::HeaderSize + 2 * plan.takes * plan.samples)));
  bool ok = WriteAll(fd, header.data(), header.size(), 0);
  std::vector<std::uint64_t> next(plan.helpers, 0);
  for (bool any = true; any;) {
    any = false;
    for (std::size_t h = 0; h < plan.helpers; ++h) {
      const std::uint64_t piece = next[h];
      if (piece >= plan.PiecesOf(h)) continue;
      any = true;
      Ring& ring = rings[h];
      std::uint64_t made = ring.made.load(std::memory_order_acquire);
      if (made <= piece) {
        const auto start = Clock::now();
        while (made <= piece) made = WaitPast(ring.made, made);
        waited_ns += static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
      }
      const std::size_t g = h + plan.helpers * (piece / plan.Stretches());
      const std::size_t first = (piece % plan.Stretches()) * plan.stretch;
      const std::size_t count = std::min(plan.stretch, plan.samples - first);
      const std::size_t first_take = g * plan.group;
      const std::size_t tones = std::min(plan.group, plan.takes - first_take);
      const std::int16_t* const slot = ring.slots.get() + (piece % plan.ahead) * slot_samples;
      for (std::size_t i = 0; ok && i < tones; ++i) {
        const std::size_t sample = (first_take + i) * plan.samples + first;
        ok = WriteAll(fd, slot + i * plan.stretch, count * sizeof(std::int16_t),
                      static_cast<off_t>(tonerender::HeaderSize + 2 * sample));
      }
      next[h] = piece + 1;
      ring.taken.store(piece + 1, std::memory_order_release);
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Plan plan;
  plan.helpers = std::max(1U, std::thread::hardware_concurrency() - 1);
  int at = 1;
  for (; at < argc && std::strncmp(argv[at], "--", 2) == 0; ++at) {
    if (std::strcmp(argv[at], "--report") == 0) {
      plan.report = true;
      continue;
    }
    if (std::strcmp(argv[at], "--fill") == 0 || std::strcmp(argv[at], "--stale") == 0) {
      plan.source = argv[at][2] == 'f' ? Source::Fill : Source::Stale;
      continue;
    }
    unsigned long long value = 0;
    if (at + 1 >= argc || !Count(argv[at + 1], value) || value == 0) {
      std::fputs(Usage, stderr);
      return 2;
    }
    const std::string_view option = argv[at++];
    if (option == "--helpers") {
      plan.helpers = value;
    } else if (option == "--group" && value <= tonerender::ToneGroupWidth) {
      plan.group = value;
    } else if (option == "--stretch") {
      plan.stretch = value;
    } else if (option == "--ahead") {
      plan.ahead = value;
    } else {
      std::fputs(Usage, stderr);
      return 2;
    }
  }
  unsigned long long takes = 0;
  char* end = nullptr;
  if (argc != at + 3 || !Count(argv[at], takes) || takes == 0 ||
      !((plan.seconds = std::strtof(argv[at + 1], &end)) > 0) || *end != '\0') {
    std::fputs(Usage, stderr);
    return 2;
  }
  plan.takes = takes;
  plan.samples = tonerender::NoteSampleCount(plan.seconds);
  plan.stretch = std::min(plan.stretch, plan.samples);
  const char* path = argv[at + 2];

  const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::fprintf(stderr, "%s: cannot open %s: %s\n", Name, path, std::strerror(errno));
    return 1;
  }
  const auto total = static_cast<off_t>(tonerender::HeaderSize + 2 * plan.takes * plan.samples);
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0)
    (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, total);

  std::vector<double> envelope(plan.samples);
  std::atomic<std::size_t> filled{0};
  std::vector<Ring> rings(plan.helpers);
  for (Ring& ring : rings)
    ring.slots = std::unique_ptr<std::int16_t[]>(new (std::align_val_t{64})
                                                     std::int16_t[plan.ahead * plan.group * plan.stretch]);
  std::vector<std::thread> helpers;
  for (std::size_t h = 0; h < plan.helpers; ++h)
    helpers.emplace_back(Help, std::cref(plan), h, std::span<double>(envelope), std::ref(filled),
                         std::ref(rings[h]));
  const auto start = Clock::now();
  std::uint64_t writer_waited_ns = 0;
  const bool ok = Write(plan, fd, rings, writer_waited_ns);
  const auto written = Clock::now();
  for (std::thread& helper : helpers) helper.join();
  if (::close(fd) != 0 || !ok) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", Name, path, std::strerror(errno));
    return 1;
  }
  if (plan.report) {
    std::uint64_t helpers_waited_ns = 0;
    for (const Ring& ring : rings) helpers_waited_ns += ring.waited_ns;
    std::fprintf(stderr,
                 "writer %.3f ms, of which waiting for slots %.3f ms; helpers waited %.3f ms in all\n",
                 std::chrono::duration<double, std::milli>(written - start).count(),
                 static_cast<double>(writer_waited_ns) / 1e6, static_cast<double>(helpers_waited_ns) / 1e6);
  }
  return 0;
}
