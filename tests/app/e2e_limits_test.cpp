// The built program under resource limits: a file-size limit reached part-way
// through the samples, a score line of a hundred megabytes, and an address
// space too small to hold a long line.

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/e2e_fixture.h"

namespace tonerender::e2e {
namespace {

// Fields that render nothing and change no duration: unknown tokens, an empty
// field, a lower-case tempo, a note in the wrong case, a length with a blank
// before it, a note past the table.
constexpr std::string_view NeutralFields = "q,,t1,a2, L4,Cs6,rest,";

// Writes `prefix`, then NeutralFields until the line holds at least
// `line_bytes` bytes, then `suffix` and a line end; returns the line's length.
std::size_t WriteLongScore(const fs::path& path, std::string_view prefix, std::size_t line_bytes,
                           std::string_view suffix) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string block;
  while (block.size() < (1u << 20)) block += NeutralFields;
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
  if (BuiltWithAddressSanitizer) {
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
  if (BuiltWithAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space and cannot start under RLIMIT_AS";
  }
  constexpr rlim_t Limit = rlim_t{64} << 20;
  Launch launch = Plain();
  launch.address_space_limit = Limit;

  WriteScore(TypicalScore);
  const Outcome short_run = Spawn(launch);
  ASSERT_TRUE(Succeeded(short_run)) << "a short score must render under the limit";
  ASSERT_EQ(fs::file_size(output()), TypicalFileSize);

  const std::string older = ReadFile(output());
  // 48 MB of text takes 96 MiB as UTF-16 code units.
  WriteLongScore(score(), "T2,L4,A2,", std::size_t{48} << 20, "P");
  const Outcome long_run = Spawn(launch);
  ASSERT_TRUE(long_run.exited) << long_run;
  EXPECT_EQ(long_run.status, 1);
  EXPECT_EQ(long_run.err, "tonerender: notes.txt: Cannot allocate memory\n");
  EXPECT_TRUE(ReadFile(output()) == older) << "sound.wav must not be touched";
}

}  // namespace
}  // namespace tonerender::e2e
