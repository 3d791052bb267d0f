// The built program run as a process: where it reads and writes, what a
// successful run leaves, and what each failure reports and leaves alone.

#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/e2e_fixture.h"

namespace tonerender::e2e {
namespace {

// The header as it must stand for `data_bytes` bytes of samples, in a file of
// 44 + data_bytes bytes.
std::string ExpectedHeader(std::uint32_t data_bytes) {
  std::string header;
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) header.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  const auto u16 = [&](std::uint16_t v) {
    header.push_back(static_cast<char>(v & 0xFF));
    header.push_back(static_cast<char>(v >> 8));
  };
  header += "RIFF";
  u32(36 + data_bytes);
  header += "WAVEfmt ";
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(44100);
  u32(88200);
  u16(2);
  u16(16);
  header += "data";
  u32(data_bytes);
  return header;
}

using E2e = ProgramFixture;

TEST_F(E2e, TypicalRunWritesBesideTheProgramAndIsSilent) {
  WriteScore(TypicalScore);
  const Outcome outcome = Run();
  ASSERT_TRUE(Succeeded(outcome));

  const std::string wav = ReadFile(output());
  ASSERT_EQ(wav.size(), TypicalFileSize);
  EXPECT_EQ(U32At(wav, 4), TypicalFileSize - 8);
  EXPECT_EQ(U32At(wav, 40), 2 * TypicalSamples);
  EXPECT_EQ(wav.substr(0, 44), ExpectedHeader(2 * TypicalSamples));
  // Each tone starts afresh at w * 32000: A2 at 2006, P (10 Hz) at 46.
  EXPECT_EQ(SampleAt(wav, 0), 2006);
  EXPECT_EQ(SampleAt(wav, 22051), 46);
  // Nothing lands in the working directory.
  EXPECT_EQ(Snapshot(work_.path()).size(), 1u);
}

TEST_F(E2e, StartedThroughALinkWritesBesideTheRealProgram) {
  WriteScore(TypicalScore);
  TempDir link_dir;
  fs::create_symlink(program(), link_dir / "render");
  Launch launch = Plain();
  launch.program = link_dir / "render";
  const Outcome outcome = Spawn(launch);
  ASSERT_TRUE(Succeeded(outcome));

  EXPECT_EQ(fs::file_size(output()), TypicalFileSize);
  EXPECT_EQ(Snapshot(link_dir.path()).size(), 1u) << "only the link itself";
  EXPECT_EQ(Snapshot(work_.path()).size(), 1u) << "only notes.txt";
}

// Whatever stood at the output path before, the run leaves exactly the file a
// fresh render gives: an older file is overwritten in place and, when longer,
// cut to the new length.
TEST_F(E2e, OlderOutputIsReplacedByExactlyTheNewFile) {
  const std::string fresh = FreshRender(TypicalScore);
  ASSERT_EQ(fresh.size(), TypicalFileSize);
  const struct {
    const char* name;
    std::string bytes;
  } olders[] = {
      {"a longer earlier render", FreshRender("T1,A2,C4")},
      {"a longer file of other bytes", std::string(200001, '\x5A')},
      {"a shorter earlier render", FreshRender("T3,L16,A2")},
      {"a file shorter than the header", "RIFF\x01"},
      {"an empty file", ""},
  };
  WriteScore(TypicalScore);
  for (const auto& older : olders) {
    SCOPED_TRACE(older.name);
    WriteFile(output(), older.bytes);
    const Outcome outcome = Run();
    ASSERT_TRUE(Succeeded(outcome));
    const std::string wav = ReadFile(output());
    EXPECT_EQ(wav.size(), fresh.size());
    EXPECT_TRUE(wav == fresh);
  }
}

// A failed run: status 1, the one line naming the file and the reason, and
// both directories exactly as they were. The tests run as root in CI, where
// permission bits do not hold: the runs that need them drop to user 65534.
struct FailureCase {
  const char* name;
  std::function<void(const fs::path& bin, const fs::path& work)> arrange;
  bool unprivileged;
  std::function<std::string(const fs::path& bin)> message;

  friend void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }
};

const std::string OlderOutput = "RIFF older output that must survive";

const FailureCase FailureCases[] = {
    {"NoScore", [](const fs::path&, const fs::path&) {}, false,
     [](const fs::path&) { return "tonerender: notes.txt: No such file or directory"; }},
    {"NoScoreWithOlderOutput",
     [](const fs::path& bin, const fs::path&) { WriteFile(bin / "sound.wav", OlderOutput); }, false,
     [](const fs::path&) { return "tonerender: notes.txt: No such file or directory"; }},
    {"ScoreIsADirectory",
     [](const fs::path&, const fs::path& work) { fs::create_directory(work / "notes.txt"); }, false,
     [](const fs::path&) { return "tonerender: notes.txt: Is a directory"; }},
    {"ScoreIsADirectoryWithOlderOutput",
     [](const fs::path& bin, const fs::path& work) {
       fs::create_directory(work / "notes.txt");
       WriteFile(bin / "sound.wav", OlderOutput);
     },
     false, [](const fs::path&) { return "tonerender: notes.txt: Is a directory"; }},
    {"OutputIsADirectory",
     [](const fs::path& bin, const fs::path& work) {
       WriteFile(work / "notes.txt", TypicalScore);
       fs::create_directory(bin / "sound.wav");
     },
     false,
     [](const fs::path& bin) { return "tonerender: " + (bin / "sound.wav").string() + ": Is a directory"; }},
    {"OutputDeviceIsFull",
     [](const fs::path& bin, const fs::path& work) {
       WriteFile(work / "notes.txt", TypicalScore);
       fs::create_symlink("/dev/full", bin / "sound.wav");
     },
     false,
     [](const fs::path& bin) {
       return "tonerender: " + (bin / "sound.wav").string() + ": No space left on device";
     }},
    {"OutputDirectoryNotWritable",
     [](const fs::path& bin, const fs::path& work) {
       WriteFile(work / "notes.txt", TypicalScore);
       fs::permissions(bin, fs::perms(0555));
     },
     true,
     [](const fs::path& bin) {
       return "tonerender: " + (bin / "sound.wav").string() + ": Permission denied";
     }},
    {"ScoreNotReadable",
     [](const fs::path& bin, const fs::path& work) {
       WriteFile(work / "notes.txt", TypicalScore);
       fs::permissions(work / "notes.txt", fs::perms::none);
       // The output could be written: the failure is the score's alone.
       fs::permissions(bin, fs::perms(0777));
       WriteFile(bin / "sound.wav", OlderOutput);
       fs::permissions(bin / "sound.wav", fs::perms(0666));
     },
     true, [](const fs::path&) { return "tonerender: notes.txt: Permission denied"; }},
    {"OutputReadableButNotWritable",
     [](const fs::path& bin, const fs::path& work) {
       WriteFile(work / "notes.txt", TypicalScore);
       // A new file could be created in the directory; this one must stay.
       fs::permissions(bin, fs::perms(0777));
       WriteFile(bin / "sound.wav", OlderOutput);
       fs::permissions(bin / "sound.wav", fs::perms(0444));
     },
     true,
     [](const fs::path& bin) {
       return "tonerender: " + (bin / "sound.wav").string() + ": Permission denied";
     }},
};

class E2eFailure : public ProgramFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(E2eFailure, ReportsOneLineAndLeavesEveryFileAsItWas) {
  const FailureCase& failure = GetParam();
  failure.arrange(bin_.path(), work_.path());
  const auto bin_before = Snapshot(bin_.path());
  const auto work_before = Snapshot(work_.path());

  Launch launch = Plain();
  launch.unprivileged = failure.unprivileged;
  const Outcome outcome = Spawn(launch);

  ASSERT_TRUE(outcome.exited) << outcome;
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, failure.message(bin_.path()) + "\n");
  EXPECT_EQ(Snapshot(bin_.path()), bin_before);
  EXPECT_EQ(Snapshot(work_.path()), work_before);
  if (fs::is_regular_file(fs::symlink_status(output()))) {
    EXPECT_EQ(ReadFile(output()), OlderOutput);
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, E2eFailure, ::testing::ValuesIn(FailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tonerender::e2e
