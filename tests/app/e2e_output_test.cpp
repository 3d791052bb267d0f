// What the output path may be besides a plain file, as the built program meets
// it: a symbolic link that leads nowhere, a block device, a directory whose
// name holds a line break, and another run writing the same file at once.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "app/e2e_fixture.h"

namespace tonerender::e2e {
namespace {

using E2eOutput = ProgramFixture;

// A dangling link works as it does for a shell's ">": the render lands at its
// end, and a run that fails leaves the link and no file behind it.
TEST_F(E2eOutput, DanglingLinkGetsTheRenderAtItsEnd) {
  WriteScore(TypicalScore);
  fs::create_symlink("render.wav", output());
  const Outcome outcome = Run();
  ASSERT_TRUE(Succeeded(outcome));
  EXPECT_TRUE(fs::is_symlink(output()));
  EXPECT_TRUE(ReadFile(bin_ / "render.wav") == FreshRender(TypicalScore));
}

TEST_F(E2eOutput, FailureThroughADanglingLinkLeavesTheLinkAndNoFile) {
  WriteScore(TypicalScore);
  fs::create_symlink("render.wav", output());
  const auto before = Snapshot(bin_.path());
  Launch launch = Plain();
  launch.file_size_limit = 0;  // the first write fails, before a byte is written
  const Outcome outcome = Spawn(launch);
  ASSERT_TRUE(outcome.exited) << outcome;
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "tonerender: " + output().string() + ": File too large\n");
  EXPECT_EQ(Snapshot(bin_.path()), before);
}

// In a sticky directory that everybody may write to, such as /tmp, a link is
// only followed when it belongs to the user or to the directory's owner,
// whether it leads nowhere, to a file, to a FIFO or to a directory on the
// way, and whatever fs.protected_symlinks says: nobody can make another
// user's run create a file where they choose, write over a file of someone
// else's that the user may write to, or send the render down a FIFO they
// read.
TEST_F(E2eOutput, LinksInASharedDirectoryAreFollowedOnlyForTheUserOrTheDirectoryOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the links and the directory other owners";
  constexpr uid_t DirectoryOwner = 4321;
  constexpr uid_t AnotherUser = 1234;
  WriteScore(TypicalScore);
  const std::string render = FreshRender(TypicalScore);
  fs::permissions(bin_.path(), fs::perms(01777));
  ASSERT_EQ(::chown(bin_.path().c_str(), DirectoryOwner, DirectoryOwner), 0);
  // Files of root's elsewhere that the run's user may write: what a planted
  // link must not reach.
  TempDir elsewhere;
  const fs::path victim = elsewhere / "victim";
  const fs::path fifo = elsewhere / "fifo";
  const std::string victim_bytes = "bytes of somebody else's file";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(fifo.c_str(), 0666), 0);

  enum class Leads { Nowhere, ToAFile, ToAFifo, ToADirectoryOnTheWay };
  const struct {
    const char* name;
    Leads leads;
    uid_t link_owner;
    bool followed;
  } cases[] = {
      {"dangling, the user's", Leads::Nowhere, NobodyId, true},
      {"dangling, the directory owner's", Leads::Nowhere, DirectoryOwner, true},
      {"dangling, another user's", Leads::Nowhere, AnotherUser, false},
      {"to a file, the user's", Leads::ToAFile, NobodyId, true},
      {"to a file, the directory owner's", Leads::ToAFile, DirectoryOwner, true},
      {"to a file, another user's", Leads::ToAFile, AnotherUser, false},
      {"to a FIFO, the user's", Leads::ToAFifo, NobodyId, true},
      {"to a FIFO, the directory owner's", Leads::ToAFifo, DirectoryOwner, true},
      {"to a FIFO, another user's", Leads::ToAFifo, AnotherUser, false},
      {"a directory on the way, the user's", Leads::ToADirectoryOnTheWay, NobodyId, true},
      {"a directory on the way, the directory owner's", Leads::ToADirectoryOnTheWay, DirectoryOwner, true},
      {"a directory on the way, another user's", Leads::ToADirectoryOnTheWay, AnotherUser, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path link = c.leads == Leads::ToADirectoryOnTheWay ? bin_ / "way" : output();
    fs::remove(bin_ / "render.wav");
    fs::remove(link);
    WriteFile(victim, victim_bytes);
    fs::permissions(victim, fs::perms(0666));
    fs::path target = victim;
    if (c.leads == Leads::Nowhere) target = bin_ / "render.wav";
    if (c.leads == Leads::ToAFifo) target = fifo;
    if (c.leads == Leads::ToADirectoryOnTheWay) target = elsewhere.path();
    fs::create_symlink(target, link);
    ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner), 0);
    // The FIFO's reader is there all along, with room for the whole render.
    const int reader = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 1 << 20), static_cast<int>(render.size()));
    Launch launch = Plain();
    launch.unprivileged = true;
    const fs::path written = c.leads == Leads::ToADirectoryOnTheWay ? link / "victim" : output();
    if (c.leads == Leads::ToADirectoryOnTheWay) launch.args = {"-o", written.string(), "notes.txt"};
    const Outcome outcome = Spawn(launch);
    std::string through_fifo(render.size() + 1, '\0');
    const ssize_t got = ::read(reader, through_fifo.data(), through_fifo.size());
    through_fifo.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    ::close(reader);

    ASSERT_TRUE(outcome.exited) << outcome;
    EXPECT_TRUE(fs::is_symlink(link) && fs::read_symlink(link) == target);
    const fs::path reached = c.leads == Leads::ToADirectoryOnTheWay ? victim : target;
    if (c.followed) {
      EXPECT_EQ(outcome.status, 0) << outcome;
      EXPECT_TRUE((c.leads == Leads::ToAFifo ? through_fifo : ReadFile(reached)) == render);
    } else {
      EXPECT_EQ(outcome.status, 1) << outcome;
      EXPECT_EQ(outcome.err, "tonerender: " + written.string() + ": Permission denied\n");
      EXPECT_FALSE(fs::exists(bin_ / "render.wav"));
      EXPECT_EQ(through_fifo.size(), 0u) << "the render went down the FIFO";
      EXPECT_TRUE(ReadFile(victim) == victim_bytes) << "the file the link leads to was written over";
    }
  }
}

// An older file that its owner may write but not read is written in place,
// as a shell's ">" would; one they may not write stays as it was.
TEST_F(E2eOutput, OlderFileIsWrittenWhenWritableHoweverReadable) {
  WriteScore(TypicalScore);
  const std::string render = FreshRender(TypicalScore);
  const bool as_root = ::geteuid() == 0;
  const struct {
    const char* name;
    fs::perms mode;
    int status;
  } cases[] = {
      {"write only", fs::perms(0200), 0},
      {"read and write", fs::perms(0600), 0},
      {"read only", fs::perms(0400), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(output());
    WriteFile(output(), "older bytes");
    // Root may write whatever the mode: the run goes as the file's owner.
    if (as_root) {
      ASSERT_EQ(::chown(output().c_str(), NobodyId, NobodyId), 0);
    }
    fs::permissions(output(), c.mode);
    Launch launch = Plain();
    launch.unprivileged = true;
    const Outcome outcome = Spawn(launch);
    ASSERT_TRUE(outcome.exited) << outcome;
    EXPECT_EQ(outcome.status, c.status) << outcome;
    EXPECT_TRUE(ReadFile(output()) == (c.status == 0 ? render : std::string("older bytes")));
  }
}

// A device reports a length of 0: the size fields come from the samples
// written, and nothing past them is cut.
class LoopDevice {
 public:
  explicit LoopDevice(const fs::path& image) {
    const std::string command = "losetup --find --show " + image.string() + " 2>&1";
    std::FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) return;
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    const int status = ::pclose(out);
    answer_ = read ? std::string(line) : std::string();
    if (!answer_.empty() && answer_.back() == '\n') answer_.pop_back();
    if (status == 0 && answer_.starts_with("/dev/")) device_ = answer_;
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  ~LoopDevice() {
    if (!device_.empty()) {
      EXPECT_EQ(std::system(("losetup -d " + device_).c_str()), 0);
    }
  }
  const std::string& device() const { return device_; }  // empty when none could be had
  const std::string& answer() const { return answer_; }  // what losetup said

 private:
  std::string device_;
  std::string answer_;
};

TEST_F(E2eOutput, BlockDeviceGetsTheSizesOfTheSamplesWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to attach a loop device (losetup)";
  TempDir images;
  const std::string filler(std::size_t{1} << 20, '\xEE');
  WriteFile(images / "disk.img", filler);
  const LoopDevice loop(images / "disk.img");
  if (loop.device().empty()) GTEST_SKIP() << "no loop device could be attached: " << loop.answer();

  WriteScore(TypicalScore);
  fs::create_symlink(loop.device(), output());
  const Outcome outcome = Run();
  ASSERT_TRUE(Succeeded(outcome));

  const std::string fresh = FreshRender(TypicalScore);
  const std::string device = ReadFile(loop.device());
  ASSERT_EQ(device.size(), filler.size());
  EXPECT_EQ(U32At(device, 4), TypicalFileSize - 8);
  EXPECT_EQ(U32At(device, 40), 2 * TypicalSamples);
  EXPECT_TRUE(device.substr(0, fresh.size()) == fresh) << "the device holds other bytes than a file would";
  EXPECT_TRUE(device.substr(fresh.size()) == filler.substr(fresh.size())) << "a device is never cut";
}

// A message stays one line whatever the directory is called.
TEST_F(E2eOutput, LineBreakInTheDirectoryNameIsShownEscaped) {
  WriteScore(TypicalScore);
  const fs::path odd = bin_ / "line\nbreak";
  fs::create_directory(odd);
  fs::copy_file(program(), odd / "tonerender");
  fs::create_directory(odd / "sound.wav");
  Launch launch = Plain();
  launch.program = odd / "tonerender";
  const Outcome outcome = Spawn(launch);
  ASSERT_TRUE(outcome.exited) << outcome;
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "tonerender: " + bin_.path().string() + "/line\\nbreak/sound.wav: Is a directory\n");
}

// `count` times `note` after `prefix`, as one score line.
std::string Repeated(std::string_view prefix, std::string_view note, int count) {
  std::string score(prefix);
  for (int i = 0; i < count; ++i) score.append(note).push_back(',');
  score.back() = '\n';
  return score;
}

// Two runs of different scores on one output at once, over and over: each
// waits for the other's lock, so the file is always one whole render, never a
// mix, and both runs succeed. The scores are written in some twenty pieces of
// a few megabytes each way, so that unlocked runs would interleave.
TEST_F(E2eOutput, ConcurrentRunsAlwaysLeaveOneCompleteRender) {
  const std::string score_one = Repeated("T3,L16,", "A2", 800);    // 4.4 MB
  const std::string score_two = Repeated("T3,L8,", "C4,E4", 300);  // 6.6 MB
  const std::string one = FreshRender(score_one);
  const std::string two = FreshRender(score_two);
  TempDir other_work;
  WriteScore(score_one);
  WriteFile(other_work / "notes.txt", score_two);
  Launch first = Plain();
  Launch second = Plain();
  second.cwd = other_work.path();
  for (int round = 0; round < 10; ++round) {
    const Running a = Start(round % 2 == 0 ? first : second);
    const Running b = Start(round % 2 == 0 ? second : first);
    const Outcome outcome_a = Wait(a);
    const Outcome outcome_b = Wait(b);
    ASSERT_TRUE(Succeeded(outcome_a));
    ASSERT_TRUE(Succeeded(outcome_b));
    const std::string left = ReadFile(output());
    ASSERT_TRUE(left == one || left == two)
        << "round " << round << ": a file of " << left.size() << " bytes that is neither render";
  }
}

}  // namespace
}  // namespace tonerender::e2e
