#include "io/output_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace tonerender {
namespace {

// Bytes that differ from their neighbours.
Bytes SomeBytes(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 71 + 3);
  return bytes;
}

// Writes `bytes` as the whole of the opened file, which it then closes.
void WriteWhole(OutputFile& file, const Bytes& bytes) {
  ASSERT_EQ(file.WriteAll(bytes.data(), bytes.size()), 0);
  ASSERT_EQ(file.CutAt(bytes.size()), 0);
  ASSERT_EQ(file.Close(), 0);
}

class OutputFileTest : public ::testing::Test, public TempDirFixture {
 protected:
  std::ptrdiff_t EntriesLeft() const {
    return std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator());
  }
};

// A path that cannot be opened: the failure comes back with the path, the
// file stays closed (every later call fails and touches nothing), and the
// directory keeps exactly the entries the case made.
struct OpenErrorCase {
  const char* name;
  std::function<void(const std::string& dir)> arrange;
  const char* path;  // in the test's directory
  int error_number;
  std::ptrdiff_t entries_left;
};

void PrintTo(const OpenErrorCase& c, std::ostream* os) { *os << c.name; }

class OpenErrorTest : public ::testing::WithParamInterface<OpenErrorCase>, public OutputFileTest {};

TEST_P(OpenErrorTest, FailsWithTheErrorAndCreatesNothing) {
  const OpenErrorCase& c = GetParam();
  c.arrange(dir_);
  const std::string path = PathOf(c.path);
  OutputFile file;
  const auto error = file.Open(path);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->error_number, c.error_number);
  EXPECT_EQ(error->path, path);
  const Bytes bytes = SomeBytes(5000);
  EXPECT_NE(file.WriteAll(bytes.data(), bytes.size()), 0);
  EXPECT_NE(file.WriteAt(4, bytes.data(), 8), 0);
  EXPECT_NE(file.Close(), 0);
  EXPECT_EQ(EntriesLeft(), c.entries_left);
  if (std::filesystem::is_directory(std::filesystem::symlink_status(PathOf("sound.wav")))) {
    EXPECT_TRUE(std::filesystem::is_empty(PathOf("sound.wav"))) << "nothing is created in it";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OpenErrorTest,
    ::testing::Values(
        OpenErrorCase{"DirectoryAtThePath",
                      [](const std::string& dir) { std::filesystem::create_directory(dir + "/sound.wav"); },
                      "sound.wav", EISDIR, 1},
        OpenErrorCase{"MissingDirectory", [](const std::string&) {}, "missing/sound.wav", ENOENT, 0},
        OpenErrorCase{"LinkLoop",
                      [](const std::string& dir) {
                        ::symlink("b.wav", (dir + "/sound.wav").c_str());
                        ::symlink("sound.wav", (dir + "/b.wav").c_str());
                      },
                      "sound.wav", ELOOP, 2},
        OpenErrorCase{
            "LinkIntoAMissingDirectory",
            [](const std::string& dir) { ::symlink("missing/render.wav", (dir + "/sound.wav").c_str()); },
            "sound.wav", ENOENT, 1},
        OpenErrorCase{"FileAsADirectoryOnTheWay",
                      [](const std::string& dir) { WriteBytes(dir + "/file", SomeBytes(3)); },
                      "file/sound.wav", ENOTDIR, 1},
        OpenErrorCase{"MissingNameAskedToBeADirectory", [](const std::string&) {}, "sound.wav/", EISDIR, 0},
        OpenErrorCase{"LinkToADirectoryAtThePath",
                      [](const std::string& dir) {
                        std::filesystem::create_directory(dir + "/sub");
                        ::symlink("sub", (dir + "/sound.wav").c_str());
                      },
                      "sound.wav", EISDIR, 2}),
    [](const ::testing::TestParamInfo<OpenErrorCase>& info) { return info.param.name; });

// A file abandoned, as when a run fails or memory runs out part-way.
using AbandonedFileTest = OutputFileTest;

// A new file is unnamed until it is closed whole: abandoned, written to or
// not, it never appears.
TEST_F(AbandonedFileTest, NewFileNeverAppears) {
  const Bytes bytes = SomeBytes(100);
  for (const bool written : {false, true}) {
    SCOPED_TRACE(written ? "written to" : "never written");
    const std::string path = PathOf("sound.wav");
    {
      OutputFile file;
      ASSERT_FALSE(file.Open(path).has_value());
      EXPECT_FALSE(std::filesystem::exists(path)) << "named before it was whole";
      if (written) {
        ASSERT_EQ(file.WriteAll(bytes.data(), bytes.size()), 0);
      }
    }
    EXPECT_EQ(EntriesLeft(), 0);
  }
}

TEST_F(AbandonedFileTest, OlderFileIsKeptByteForByte) {
  const std::string path = PathOf("sound.wav");
  const Bytes older = OldContent(100);
  ASSERT_TRUE(WriteBytes(path, older));
  {
    OutputFile file;
    ASSERT_FALSE(file.Open(path).has_value());
  }
  EXPECT_EQ(ReadBytes(path), older);
}

TEST_F(AbandonedFileTest, OlderFileWrittenToKeepsWhatWasWritten) {
  const std::string path = PathOf("sound.wav");
  const Bytes bytes = SomeBytes(100);
  ASSERT_TRUE(WriteBytes(path, OldContent(100)));
  {
    OutputFile file;
    ASSERT_FALSE(file.Open(path).has_value());
    ASSERT_EQ(file.WriteAll(bytes.data(), bytes.size()), 0);
    file.Abandon();
  }
  EXPECT_EQ(ReadBytes(path), bytes);
}

// The file created, then another file took its name: that one is not this
// run's to remove.
TEST_F(AbandonedFileTest, FileThatTookThePathMeanwhileStays) {
  const std::string path = PathOf("sound.wav");
  const Bytes other = OldContent(64);
  ASSERT_TRUE(WriteBytes(PathOf("other.wav"), other));
  {
    OutputFile file;
    ASSERT_FALSE(file.Open(path).has_value());
    ASSERT_EQ(::rename(PathOf("other.wav").c_str(), path.c_str()), 0) << std::strerror(errno);
  }
  EXPECT_EQ(ReadBytes(path), other);
}

// Room reserved for a file this run creates: the bytes of disk the file
// holds (st_blocks counts 512-byte units), against its length.
class ReservedRoomTest : public OutputFileTest {
 protected:
  static constexpr std::uint64_t Planned = std::uint64_t{4} << 20;

  static std::uint64_t DiskBytes(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << std::strerror(errno);
    return static_cast<std::uint64_t>(info.st_blocks) * 512;
  }

  // The file this process holds open in the test's directory that has no
  // name there (O_TMPFILE), as /proc/self/fd/N; empty when there is none.
  std::string HeldUnnamedFile() const {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
      if (!error && target.starts_with(dir_ + "/") && target.ends_with(" (deleted)")) return entry.path();
    }
    return {};
  }

  // Whether the file system of the test's directory reserves room at all.
  bool FileSystemReserves() const {
    const std::string probe = PathOf("probe");
    const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool reserves = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 1 << 20) == 0;
    ::close(fd);
    ::unlink(probe.c_str());
    return reserves;
  }

  // Opens a fresh file at `path` and reserves Planned bytes; skips the test
  // where the file system reserves nothing.
  void OpenReserved(OutputFile& file, const std::string& path) {
    if (!FileSystemReserves()) GTEST_SKIP() << "the file system here reserves no room (fallocate)";
    ASSERT_FALSE(file.Open(path).has_value());
    const std::string held = HeldUnnamedFile();
    ASSERT_FALSE(held.empty()) << "a new file is unnamed until it is closed";
    file.Reserve(Planned);
    EXPECT_GE(DiskBytes(held), Planned);
    EXPECT_EQ(std::filesystem::file_size(held), 0u) << "a reservation leaves the length as it is";
  }
};

TEST_F(ReservedRoomTest, CompleteFileHoldsWhatItWasReservedAndItsBytes) {
  const std::string path = PathOf("sound.wav");
  const Bytes bytes = SomeBytes(static_cast<std::size_t>(Planned));
  OutputFile file;
  OpenReserved(file, path);
  if (IsSkipped()) return;
  WriteWhole(file, bytes);
  EXPECT_EQ(ReadBytes(path), bytes);
  EXPECT_LT(DiskBytes(path), Planned + (std::uint64_t{1} << 20));
}

// A run that ends the file before the planned end gives back the room
// behind its last byte; one that fails leaves no file, room and all.
TEST_F(ReservedRoomTest, RunEndingShortGivesBackTheRoomPastItsLastByte) {
  const Bytes bytes = SomeBytes(100000);
  const std::string path = PathOf("short.wav");
  {
    OutputFile file;
    OpenReserved(file, path);
    if (IsSkipped()) return;
    WriteWhole(file, bytes);
  }
  EXPECT_EQ(ReadBytes(path), bytes);
  EXPECT_LT(DiskBytes(path), Planned / 2);
}

TEST_F(ReservedRoomTest, FailedRunLeavesNoFile) {
  const Bytes bytes = SomeBytes(100000);
  {
    OutputFile file;
    OpenReserved(file, PathOf("failed.wav"));
    if (IsSkipped()) return;
    ASSERT_EQ(file.WriteAll(bytes.data(), bytes.size()), 0);
    file.Abandon();
    EXPECT_TRUE(HeldUnnamedFile().empty()) << "the unnamed file is still open";
  }
  EXPECT_EQ(EntriesLeft(), 0);
}

TEST_F(ReservedRoomTest, FileNeverWrittenIsRemovedWithItsRoom) {
  const std::string path = PathOf("sound.wav");
  {
    OutputFile file;
    OpenReserved(file, path);
    if (IsSkipped()) return;
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// An older file is not this run's: its room stays as it was, however long
// the render is planned to be.
TEST_F(ReservedRoomTest, OlderFileIsLeftAlone) {
  const std::string path = PathOf("sound.wav");
  const Bytes older = OldContent(100);
  ASSERT_TRUE(WriteBytes(path, older));
  const std::uint64_t before = DiskBytes(path);
  OutputFile file;
  ASSERT_FALSE(file.Open(path).has_value());
  file.Reserve(Planned);
  EXPECT_EQ(DiskBytes(path), before);
  file.Abandon();
  EXPECT_EQ(ReadBytes(path), older);
}

// An older file is written in place, and cut only where it is longer.
TEST_F(OutputFileTest, OlderFileIsWrittenInPlaceAndCutBehindTheNewEnd) {
  const std::string path = PathOf("sound.wav");
  ASSERT_TRUE(WriteBytes(path, OldContent(300)));
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const Bytes bytes = SomeBytes(100);
  OutputFile file;
  ASSERT_FALSE(file.Open(path).has_value());
  WriteWhole(file, bytes);
  EXPECT_EQ(ReadBytes(path), bytes);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// A symbolic link that leads nowhere: the file is made at its end, as a
// shell's ">" makes it, and only that file is ever removed again.
struct DanglingLinkCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> links;  // link name, target, made in order
  const char* made;                                        // where the file lands
};

void PrintTo(const DanglingLinkCase& c, std::ostream* os) { *os << c.name; }

class DanglingLinkTest : public ::testing::WithParamInterface<DanglingLinkCase>, public OutputFileTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(PathOf("sub"));
    for (const auto& [link, target] : GetParam().links) {
      std::string to = target;
      if (to.starts_with("DIR/")) to.replace(0, 3, dir_);
      ASSERT_EQ(::symlink(to.c_str(), PathOf(link).c_str()), 0) << link;
    }
  }
};

TEST_P(DanglingLinkTest, WrittenFileLandsAtTheEndOfTheLinks) {
  const Bytes bytes = SomeBytes(64);
  OutputFile file;
  ASSERT_FALSE(file.Open(PathOf("sound.wav")).has_value());
  WriteWhole(file, bytes);
  EXPECT_EQ(ReadBytes(PathOf(GetParam().made)), bytes);
  EXPECT_TRUE(std::filesystem::is_symlink(PathOf("sound.wav")));
}

TEST_P(DanglingLinkTest, FailureLeavesNoFileAndKeepsTheLinks) {
  {
    OutputFile file;
    ASSERT_FALSE(file.Open(PathOf("sound.wav")).has_value());
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(PathOf(GetParam().made))));
  for (const auto& [link, target] : GetParam().links) EXPECT_TRUE(std::filesystem::is_symlink(PathOf(link)));
}

INSTANTIATE_TEST_SUITE_P(
    Links, DanglingLinkTest,
    ::testing::Values(
        DanglingLinkCase{"Relative", {{"sound.wav", "render.wav"}}, "render.wav"},
        DanglingLinkCase{"Absolute", {{"sound.wav", "DIR/sub/render.wav"}}, "sub/render.wav"},
        DanglingLinkCase{"RelativeFromTheLinksDirectory",
                         {{"sub/link.wav", "../render.wav"}, {"sound.wav", "sub/link.wav"}},
                         "render.wav"},
        DanglingLinkCase{"Chain",
                         {{"sound.wav", "one.wav"}, {"one.wav", "sub/two.wav"}, {"sub/two.wav", "three.wav"}},
                         "sub/three.wav"}),
    [](const ::testing::TestParamInfo<DanglingLinkCase>& info) { return info.param.name; });

// One run at a time per file: a second one waits for the lock.
class LockTest : public OutputFileTest {
 protected:
  // Waits until a lock request of this process is blocked, as /proc/locks
  // shows it ("N: -> FLOCK ... PID ..."); false after ten seconds.
  static bool SomeLockRequestIsBlocked() {
    std::string pid = std::to_string(::getpid());
    pid.insert(pid.begin(), ' ');
    pid.push_back(' ');
    for (int i = 0; i < 10000; ++i) {
      std::ifstream locks("/proc/locks");
      for (std::string line; std::getline(locks, line);) {
        if (line.find("-> FLOCK") != std::string::npos && line.find(pid) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // Writes `bytes` as the whole file through a second OutputFile on a thread
  // of its own.
  std::thread SecondFile(Bytes bytes, std::atomic<bool>& opened) {
    return std::thread([this, bytes, &opened] {
      OutputFile file;
      const auto error = file.Open(PathOf("sound.wav"));
      opened = true;
      ASSERT_FALSE(error.has_value()) << error->Message();
      WriteWhole(file, bytes);
    });
  }
};

TEST_F(LockTest, SecondFileWaitsAndWritesTheWholeFileAfterTheFirst) {
  const Bytes first = SomeBytes(10044);
  const Bytes second = OldContent(64);
  ASSERT_TRUE(WriteBytes(PathOf("sound.wav"), OldContent(20)));
  OutputFile file;
  ASSERT_FALSE(file.Open(PathOf("sound.wav")).has_value());
  std::atomic<bool> opened{false};
  std::thread other = SecondFile(second, opened);
  ASSERT_TRUE(SomeLockRequestIsBlocked());
  ASSERT_EQ(file.WriteAll(first.data(), first.size()), 0);
  EXPECT_FALSE(opened) << "the second file was opened while the first held the lock";
  ASSERT_EQ(file.Close(), 0);
  other.join();
  EXPECT_EQ(ReadBytes(PathOf("sound.wav")), second);
}

// Two runs make the same new file at once: neither waits for the other, as
// neither file has a name yet. The first closed gets the name; the later one
// finds it taken and writes the file in place, whole.
TEST_F(LockTest, NewFilesOfTwoRunsAreNamedInTurn) {
  const Bytes first = SomeBytes(10044);
  const Bytes second = OldContent(64);
  const std::string path = PathOf("sound.wav");
  OutputFile one;
  OutputFile two;
  ASSERT_FALSE(one.Open(path).has_value());
  ASSERT_FALSE(two.Open(path).has_value());
  ASSERT_EQ(one.WriteAll(first.data(), first.size()), 0);
  WriteWhole(two, second);
  EXPECT_EQ(ReadBytes(path), second);
  ASSERT_EQ(one.Close(), 0);
  EXPECT_EQ(ReadBytes(path), first);
  EXPECT_EQ(EntriesLeft(), 1);
}

class CreatedModeTest : public ::testing::WithParamInterface<std::tuple<mode_t, mode_t>>,
                        public OutputFileTest {};

TEST_P(CreatedModeTest, NewFileIsReadWriteForAllLessTheUmask) {
  const auto [mask, expected] = GetParam();
  const std::string path = PathOf("sound.wav");
  const mode_t saved = ::umask(mask);
  OutputFile file;
  const auto error = file.Open(path);
  ::umask(saved);
  ASSERT_FALSE(error.has_value());
  ASSERT_EQ(file.Close(), 0);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, expected);
}

INSTANTIATE_TEST_SUITE_P(Umasks, CreatedModeTest,
                         ::testing::Values(std::make_tuple(mode_t{022}, mode_t{0644}),
                                           std::make_tuple(mode_t{077}, mode_t{0600}),
                                           std::make_tuple(mode_t{0}, mode_t{0666})));

}  // namespace
}  // namespace tonerender
