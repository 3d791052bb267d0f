// The built program under resource limits: a file-size limit reached part-way
// through the samples, a score line of a hundred megabytes, an address space
// too small to hold a long line, a small stack, a cgroup memory limit too
// small for the render, and a standard error that nobody reads.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/driver.h"
#include "app/e2e_fixture.h"
#include "score/token_meanings.h"
#include "support/every_note.h"

namespace tonerender::e2e {
namespace {

// Fields that render nothing and change no duration: unknown tokens, an empty
// field, a lower-case tempo, a note in the wrong case, a length with a blank
// before it, a note past the table.
constexpr std::string_view NeutralFields = "q,,t1,a2, L4,Cs6,rest,";

// Writes `prefix`, then `fields` (NeutralFields unless told) until the line holds at least
// `line_bytes` bytes, then `suffix` and a line end; returns the line's length.
std::size_t WriteLongScore(const fs::path& path, std::string_view prefix, std::size_t line_bytes,
                           std::string_view suffix, std::string_view fields = NeutralFields) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string block;
  while (block.size() < (1u << 20)) block += fields;
  out << prefix;
  std::size_t written = prefix.size();
  while (written + suffix.size() < line_bytes) {
    out << block;
    written += block.size();
  }
  out << suffix << "\nT1,A2,C4,this line is never read\n";
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return written + suffix.size();
}

using E2eLimits = ProgramFixture;

// The disk fills up after 100000 bytes: the run stops there and reports it,
// and the partial file keeps size fields of 0, so that no reader takes it for
// a finished render. What did reach the file is what a full render writes.
TEST_F(E2eLimits, FileSizeLimitPartWayLeavesZeroSizeFields) {
  constexpr std::string_view Score = "T1,A2,C4";  // 2 x 176401 samples: 705648 bytes
  const std::string full = FreshRender(Score);
  ASSERT_EQ(full.size(), 705648u);
  WriteScore(Score);
  // A new file would never appear; an older one is written in place.
  WriteFile(output(), std::string(50, 'x'));

  Launch launch = Plain();
  launch.file_size_limit = 100000;
  const Outcome outcome = Spawn(launch);

  ASSERT_TRUE(outcome.exited) << outcome;
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "tonerender: " + output().string() + ": File too large\n");
  const std::string partial = ReadFile(output());
  ASSERT_EQ(partial.size(), 100000u);
  EXPECT_EQ(U32At(partial, 4), 0u);
  EXPECT_EQ(U32At(partial, 40), 0u);
  std::string expected = full.substr(0, partial.size());
  expected.replace(4, 4, 4, '\0');
  expected.replace(40, 4, 4, '\0');
  EXPECT_TRUE(partial == expected) << "the bytes written before the limit differ from a full render";
}

// A score line of more than 100 MB is read whole and rendered; the program's
// peak resident size stays within 64 MiB plus 3 bytes per byte of the line.
TEST_F(E2eLimits, HundredMegabyteLineIsRenderedWithinTheMemoryBound) {
  constexpr std::size_t MiB = std::size_t{1} << 20;
  // Two notes at 1/16 of a 1-second whole note, at the two ends of the line.
  const std::size_t line_bytes = WriteLongScore(score(), "T3,L16,A2,", 100 * MiB, "P");
  ASSERT_GE(line_bytes, 100 * MiB);

  const Outcome outcome = Run();
  ASSERT_TRUE(Succeeded(outcome));
  EXPECT_TRUE(ReadFile(output()) == FreshRender("T3,L16,A2,P"));

  const std::size_t peak = static_cast<std::size_t>(outcome.max_rss_kib) * 1024;
  const std::size_t bound = 64 * MiB + 3 * line_bytes;
  RecordProperty("peak_rss_bytes", std::to_string(peak));
  if (BuiltWithAddressSanitizer || BuiltWithThreadSanitizer) {
    GTEST_SKIP() << "rendered correctly; the memory bound holds for the uninstrumented program only (peak "
                 << peak << " bytes)";
  }
  EXPECT_LE(peak, bound) << "peak resident size for a line of " << line_bytes << " bytes";
}

// With an address space far too small for a long line, reading the score
// fails with ENOMEM before the output is touched, and the program says so
// instead of crashing. The same limit lets a short score render, so the
// failure is the line's.
TEST_F(E2eLimits, LineTooLongForTheAddressSpaceIsReported) {
  if (BuiltWithAddressSanitizer || BuiltWithThreadSanitizer) {
    GTEST_SKIP() << "the sanitizers reserve terabytes of address space and cannot start under RLIMIT_AS";
  }
  constexpr rlim_t Limit = rlim_t{64} << 20;
  Launch launch = Plain();
  launch.address_space_limit = Limit;

  WriteScore(TypicalScore);
  const Outcome short_run = Spawn(launch);
  ASSERT_TRUE(Succeeded(short_run)) << "a short score must render under the limit";
  ASSERT_EQ(fs::file_size(output()), TypicalFileSize);

  const std::string older = ReadFile(output());
  // The line is walked as it is read, but its plan keeps 2 bytes a note:
  // 96 MiB for 96 MiB of "P,".
  WriteLongScore(score(), "T2,L4,A2,", std::size_t{96} << 20, "P", "P,");
  const Outcome long_run = Spawn(launch);
  ASSERT_TRUE(long_run.exited) << long_run;
  EXPECT_EQ(long_run.status, 1);
  EXPECT_EQ(long_run.err, "tonerender: notes.txt: Cannot allocate memory\n");
  EXPECT_TRUE(ReadFile(output()) == older) << "sound.wav must not be touched";
}

// A stack of 20 KiB, on which coreutils still run: the writer keeps nothing
// large on it. Runs of 2757 samples go out in writev pieces.
TEST_F(E2eLimits, SmallStackIsEnough) {
  if (BuiltWithAddressSanitizer || BuiltWithThreadSanitizer)
    GTEST_SKIP() << "the sanitizers' own frames need a larger stack";
  const std::string score = "T3,L16,A2,B2,C3,A2,B2,C3,T1,L2,A2";
  WriteScore(score);
  Launch launch = Plain();
  launch.stack_limit = 20 << 10;
  const Outcome outcome = Spawn(launch);
  ASSERT_TRUE(outcome.exited && outcome.status == 0 && outcome.err.empty()) << outcome;
  EXPECT_TRUE(ReadFile(output()) == FreshRender(score));
}

// Pinned to one processor, the program renders on one thread, and the runs of
// the tones it plays once share the memory of one group: written out before
// the next group renders over them, they reach the file as the reference has
// them. Every run kept, the gamut (each note once at every duration) peaks at
// 47 MiB; sharing, at 16 MiB.
TEST_F(E2eLimits, OnOneProcessorTonesPlayedOnceShareMemoryAndKeepTheirBytes) {
  std::string gamut;
  const std::vector<std::string> notes = EveryNote();
  for (const char* duration : {"T1", "T2", "T3", "L2", "L4", "L8", "L16", "4"}) {
    gamut += duration;
    for (const std::string& note : notes) gamut += ',' + note;
    gamut += ',';
  }
  WriteScore(gamut);
  Launch launch = Plain();
  launch.one_processor = true;
  const Outcome outcome = Spawn(launch);
  ASSERT_TRUE(Succeeded(outcome));

  TempDir reference;
  const auto error = RenderScore(score().string(), (reference / "sound.wav").string(), ReferenceOptions);
  ASSERT_FALSE(error.has_value()) << error->Message();
  EXPECT_TRUE(ReadFile(output()) == ReadFile(reference / "sound.wav")) << "not the reference's bytes";

  const std::size_t peak = static_cast<std::size_t>(outcome.max_rss_kib) * 1024;
  RecordProperty("peak_rss_bytes", std::to_string(peak));
  if (BuiltWithAddressSanitizer || BuiltWithThreadSanitizer) {
    GTEST_SKIP() << "the bytes are right; the peak holds for the uninstrumented program only (" << peak
                 << " bytes)";
  }
  EXPECT_LE(peak, std::size_t{32} << 20);
}

// A failing run whose standard error is a pipe that nobody reads any more
// still ends with status 1, not killed by SIGPIPE, and leaves no file.
TEST_F(E2eLimits, ClosedStandardErrorStillEndsAFailureWithStatusOne) {
  Launch launch = Plain();
  launch.stderr_closed_pipe = true;
  const Outcome outcome = Spawn(launch);  // there is no notes.txt
  ASSERT_TRUE(outcome.exited) << outcome;
  EXPECT_EQ(outcome.status, 1);
  EXPECT_FALSE(fs::exists(output()));
}

// A memory cgroup of its own, made by root and removed again; unusable(),
// with the reason, when this machine has no memory controller of `version`
// (2 or 1) to be had.
class MemoryCgroup {
 public:
  MemoryCgroup(int version, std::uint64_t limit) {
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, type, options, line;
    while (std::getline(mounts, line)) {
      std::istringstream fields(line);
      fields >> device >> point >> type >> options;
      const bool memory_v1 = type == "cgroup" && ("," + options + ",").find(",memory,") != std::string::npos;
      if ((version == 2 && type == "cgroup2") || (version == 1 && memory_v1)) {
        Make(version, point, limit);
        return;
      }
    }
    reason_ =
        "no cgroup" + std::string(version == 2 ? "2 file system" : " v1 memory controller") + " mounted";
  }
  MemoryCgroup(const MemoryCgroup&) = delete;
  MemoryCgroup& operator=(const MemoryCgroup&) = delete;
  ~MemoryCgroup() {
    if (!dir_.empty()) ::rmdir(dir_.c_str());
  }
  bool unusable() const { return procs_.empty(); }
  const std::string& reason() const { return reason_; }
  const std::string& procs() const { return procs_; }

 private:
  static bool Put(const std::string& file, const std::string& value) {
    std::ofstream out(file);
    out << value;
    out.flush();
    return static_cast<bool>(out);
  }

  void Make(int version, const std::string& mount, std::uint64_t limit) {
    if (version == 2) {
      std::ifstream controllers(mount + "/cgroup.controllers");
      std::string names;
      std::getline(controllers, names);
      if ((" " + names + " ").find(" memory ") == std::string::npos) {
        reason_ = "the cgroup2 file system at " + mount + " has no memory controller (\"" + names + "\")";
        return;
      }
      Put(mount + "/cgroup.subtree_control", "+memory");  // may be on already
    }
    std::string dir = mount + "/tonerender-test-" + std::to_string(::getpid());
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
      reason_ = "cannot make " + dir + ": " + std::strerror(errno);
      return;
    }
    dir_ = dir;
    // Swap must not let the run go past the limit.
    const std::string swap_file = version == 2 ? "/memory.swap.max" : "/memory.memsw.limit_in_bytes";
    const bool limited = version == 2 ? Put(dir + "/memory.max", std::to_string(limit))
                                      : Put(dir + "/memory.limit_in_bytes", std::to_string(limit));
    const bool swap_bounded = fs::exists(dir + swap_file)
                                  ? Put(dir + swap_file, version == 2 ? "0" : std::to_string(limit))
                                  : NoSwap();
    if (!limited) {
      reason_ = "cannot set the memory limit of " + dir;
    } else if (!swap_bounded) {
      reason_ = "swap is on and " + dir + swap_file + " cannot bound it";
    } else {
      procs_ = dir + "/cgroup.procs";
    }
  }

  static bool NoSwap() {
    std::ifstream swaps("/proc/swaps");
    std::string line;
    int lines = 0;
    while (std::getline(swaps, line)) ++lines;
    return lines <= 1;  // the heading alone
  }

  std::string dir_;
  std::string procs_;
  std::string reason_;
};

// Killed by a memory limit (the cache's pages, 35 MB for this score on one
// processor, whose tones that sound more than once keep their runs, do not
// fit in 24 MiB), the run must die before it touches the older file or makes
// a new one: every page it needs is made real before the output is opened.
class E2eMemoryCgroup : public ProgramFixture, public ::testing::WithParamInterface<int> {};

TEST_P(E2eMemoryCgroup, KillByTheLimitLeavesTheOlderFileAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a cgroup";
  MemoryCgroup cgroup(GetParam(), std::uint64_t{24} << 20);
  if (cgroup.unusable()) GTEST_SKIP() << cgroup.reason();
  // Every note at every tempo and length, then at duration 0: 496 tones.
  const std::string score = EveryNoteScore();
  WriteScore(score);
  const std::string older(std::size_t{16} << 20, '\xEE');
  // Without an older file, none may be made: the memory is all taken before
  // the output is opened.
  for (const bool with_older : {true, false}) {
    SCOPED_TRACE(with_older ? "an older file" : "no file before");
    fs::remove(output());
    if (with_older) WriteFile(output(), older);

    Launch launch = Plain();
    launch.cgroup_procs = cgroup.procs();
    // Without helpers the tones are rendered one after the other as they are
    // written: a page first touched while rendering would meet the limit with
    // the older file part-way overwritten, on any machine.
    launch.one_processor = true;
    const Outcome outcome = Spawn(launch);
    RecordProperty("outcome", ::testing::PrintToString(outcome));
    EXPECT_FALSE(outcome.exited && outcome.status == 0) << "the render must not fit under the limit";
    if (with_older) {
      EXPECT_TRUE(ReadFile(output()) == older) << "the older file was touched: " << outcome;
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(output()))) << "a file was made: " << outcome;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CgroupVersions, E2eMemoryCgroup, ::testing::Values(2, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 2 ? "v2" : "v1");
                         });

}  // namespace
}  // namespace tonerender::e2e
