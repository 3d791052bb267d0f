// --watch as a process: every way an editor saves is seen and rendered into
// the right bytes, a burst of saves gives one render, a score that goes away
// and comes back, a failed render that keeps the older file whole, and the
// signals that end the watch.
//
// Nothing here waits for a time to pass or asserts on one: each step waits
// (up to a generous limit) for the line the program prints after a render,
// and a render that must not happen is shown not to have happened by the
// line of a later save that must.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/alsa_devices.h"
#include "app/e2e_fixture.h"
#include "io/unique_fd.h"

namespace tonerender::e2e {
namespace {

// Long enough for a render on a loaded machine by far; only a program that
// fails to render ever waits this long.
constexpr std::chrono::seconds LineTimeout{60};

// A score of `notes` notes, told apart from every other count by the line
// that reports its render.
std::string ScoreOf(int notes) {
  static constexpr const char* Names[] = {"C3", "E3", "G3", "A3", "C4", "D4"};
  std::string score = "T3,L16";
  for (int i = 0; i < notes; ++i) score += std::string(",") + Names[i % 6];
  return score + "\n";
}

// What the line of a render of ScoreOf(notes) from "tune.txt" holds.
std::string RenderedPart(int notes) {
  return " tune.txt: " + std::to_string(notes) + (notes == 1 ? " note, " : " notes, ");
}

// A save, as one kind of editor makes it. It may hand back a descriptor to
// keep open until the render is seen.
using Save = std::function<UniqueFd(const fs::path& score, const std::string& bytes)>;

UniqueFd WriteInPlace(const fs::path& score, const std::string& bytes) {
  WriteFile(score, bytes);
  return {};
}

class WatchFixture : public ProgramFixture {
 protected:
  fs::path tune() const { return work_ / "tune.txt"; }
  fs::path wav() const { return work_ / "tune.wav"; }

  void StartWatch(std::vector<std::string> extra = {}, std::optional<rlim_t> file_size_limit = {}) {
    Launch launch = Plain();
    launch.args = {"--watch"};
    launch.args.insert(launch.args.end(), extra.begin(), extra.end());
    launch.args.emplace_back("tune.txt");
    launch.file_size_limit = file_size_limit;
    running_ = Start(launch);
  }

  // The next line on standard error, without its line end; empty when none
  // came within LineTimeout or the program ended (the test then fails).
  std::string NextLine() {
    const auto give_up = std::chrono::steady_clock::now() + LineTimeout;
    while (true) {
      const std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
      pollfd fd{running_.err_fd, POLLIN, 0};
      const int ready = left.count() > 0 ? ::poll(&fd, 1, static_cast<int>(left.count())) : 0;
      if (ready < 0 && errno == EINTR) continue;
      char buffer[4096];
      const ssize_t got = ready > 0 ? ::read(running_.err_fd, buffer, sizeof buffer) : -1;
      if (got <= 0) {
        ADD_FAILURE() << "no line on standard error; so far: \"" << pending_ << "\"";
        return {};
      }
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // Waits for the line of a render of ScoreOf(notes), and checks it. With
  // `missing_first`, the score may be found missing before: a save that
  // deletes it or renames it away and is held up for longer than the watch
  // waits for its end, as on a loaded machine.
  void ExpectRendered(int notes, bool missing_first = false) {
    std::string line = NextLine();
    while (missing_first && line == "tonerender: tune.txt: No such file or directory") line = NextLine();
    EXPECT_TRUE(line.starts_with("tonerender: ")) << line;
    EXPECT_NE(line.find(RenderedPart(notes)), std::string::npos)
        << "expected " << notes << " notes: " << line;
  }

  // Ends the watch with `signal`: it ends with status 0. Returns what it
  // printed that was not read yet.
  std::string StopWith(int signal) {
    EXPECT_EQ(::kill(running_.pid, signal), 0);
    const Outcome outcome = Wait(running_);
    running_.pid = -1;
    EXPECT_TRUE(outcome.exited) << outcome;
    EXPECT_EQ(outcome.status, 0) << outcome;
    return std::exchange(pending_, {}) + outcome.err;
  }

  void TearDown() override {
    if (running_.pid > 0) {
      ::kill(running_.pid, SIGKILL);
      static_cast<void>(Wait(running_));
    }
  }

  // Waits until the render has begun its temporary file beside tune.wav, or
  // has printed its line (the render was over before the file was seen).
  void WaitForTemporaryFileOrLine() {
    const auto give_up = std::chrono::steady_clock::now() + LineTimeout;
    while (std::chrono::steady_clock::now() < give_up) {
      for (const auto& entry : fs::directory_iterator(work_.path())) {
        if (entry.path().filename().string().starts_with(".tune.wav.")) return;
      }
      pollfd fd{running_.err_fd, POLLIN, 0};
      if (::poll(&fd, 1, 1) > 0) return;
    }
    ADD_FAILURE() << "the render neither began nor ended";
  }

  // The entries of the working directory: no temporary file stays behind.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& [name, _] : Snapshot(work_.path())) names.insert(name);
    return names;
  }

  Running running_;
  std::string pending_;
};

using E2eWatch = WatchFixture;

TEST_F(E2eWatch, EveryWayOfSavingIsSeenAndRenderedIntoTheRightBytes) {
  const struct {
    const char* name;
    Save save;
    bool missing_between = false;  // the score is missing between two steps of the save
  } styles[] = {
      {"written in place", WriteInPlace},
      {"a new file renamed over it",
       [](const fs::path& score, const std::string& bytes) {
         WriteFile(score.parent_path() / ".tune.txt.swp", bytes);
         fs::rename(score.parent_path() / ".tune.txt.swp", score);
         return UniqueFd();
       }},
      {"the older file renamed away, a new one written",
       [](const fs::path& score, const std::string& bytes) {
         fs::rename(score, score.parent_path() / "tune.txt~");
         WriteFile(score, bytes);
         return UniqueFd();
       },
       true},
      {"deleted and created again",
       [](const fs::path& score, const std::string& bytes) {
         fs::remove(score);
         WriteFile(score, bytes);
         return UniqueFd();
       },
       true},
      // Seen by its change of times alone: the writer has not closed it.
      {"written through a descriptor kept open, then touched",
       [](const fs::path& score, const std::string& bytes) {
         UniqueFd fd(::open(score.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
         EXPECT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
         EXPECT_EQ(::futimens(fd.get(), nullptr), 0);
         return fd;
       }},
      // Last: from here on the name is a link, whose target's own writes
      // are not the name's.
      {"a symbolic link put in its place",
       [](const fs::path& score, const std::string& bytes) {
         WriteFile(score.parent_path() / "elsewhere.txt", bytes);
         fs::create_symlink("elsewhere.txt", score.parent_path() / "link.tmp");
         fs::rename(score.parent_path() / "link.tmp", score);
         return UniqueFd();
       }},
  };

  WriteFile(tune(), ScoreOf(1));
  StartWatch();
  ExpectRendered(1);
  EXPECT_TRUE(ReadFile(wav()) == FreshRender(ScoreOf(1)));
  // The replaced file keeps the older one's permissions.
  fs::permissions(wav(), fs::perms(0640));

  int notes = 1;
  for (const auto& style : styles) {
    SCOPED_TRACE(style.name);
    ++notes;
    const UniqueFd kept_open = style.save(tune(), ScoreOf(notes));
    ExpectRendered(notes, style.missing_between);
    EXPECT_TRUE(ReadFile(wav()) == FreshRender(ScoreOf(notes)));
    EXPECT_EQ(fs::status(wav()).permissions(), fs::perms(0640));
  }
  EXPECT_EQ(StopWith(SIGINT), "");
  EXPECT_EQ(Entries(), (std::set<std::string>{"elsewhere.txt", "tune.txt", "tune.txt~", "tune.wav"}));
}

TEST_F(E2eWatch, ASaveThatLeavesTheFirstLineAsItWasRendersNothing) {
  WriteFile(tune(), ScoreOf(1));
  StartWatch();
  ExpectRendered(1);
  // The same line in place, touched, renamed over, and with a second line
  // that the render never reads. The watch is stopped meanwhile, so that on a
  // loaded machine it cannot read the score half-written, between a write's
  // truncation and its bytes; it then sees every one of these saves' events.
  ASSERT_EQ(::kill(running_.pid, SIGSTOP), 0);
  WriteFile(tune(), ScoreOf(1));
  ASSERT_EQ(::utimensat(AT_FDCWD, tune().c_str(), nullptr, 0), 0);
  WriteFile(work_ / "new.txt", ScoreOf(1));
  fs::rename(work_ / "new.txt", tune());
  WriteFile(tune(), ScoreOf(1) + "C4,C4\n");
  ASSERT_EQ(::kill(running_.pid, SIGCONT), 0);
  // The next line is the next change's: none came in between. The change is
  // renamed into place: the watch may still be settling on the saves above,
  // and would read a file written in place between its truncation and its
  // bytes (on a loaded machine, a render of an empty score).
  WriteFile(work_ / "new.txt", ScoreOf(2));
  fs::rename(work_ / "new.txt", tune());
  ExpectRendered(2);
  EXPECT_EQ(StopWith(SIGINT), "");
}

// The watch is stopped (SIGSTOP) while the saves are made, so that they come
// closer together than any quiet spell whatever the machine's load: they
// give one render, of the last.
TEST_F(E2eWatch, ABurstOfSavesGivesOneRender) {
  WriteFile(tune(), ScoreOf(1));
  StartWatch();
  ExpectRendered(1);
  ASSERT_EQ(::kill(running_.pid, SIGSTOP), 0);
  for (int notes = 2; notes <= 30; ++notes) {
    if (notes % 2 == 0) {
      WriteFile(tune(), ScoreOf(notes));
    } else {
      WriteFile(work_ / "new.txt", ScoreOf(notes));
      fs::rename(work_ / "new.txt", tune());
    }
  }
  ASSERT_EQ(::kill(running_.pid, SIGCONT), 0);
  ExpectRendered(30);
  EXPECT_TRUE(ReadFile(wav()) == FreshRender(ScoreOf(30)));
  WriteFile(tune(), ScoreOf(31));
  ExpectRendered(31);
  EXPECT_EQ(StopWith(SIGINT), "");
}

TEST_F(E2eWatch, AScoreThatIsMissingIsToldAndRenderedWhenItComes) {
  StartWatch();
  EXPECT_EQ(NextLine(), "tonerender: tune.txt: No such file or directory");
  WriteFile(tune(), ScoreOf(3));
  ExpectRendered(3);
  const std::string rendered = ReadFile(wav());
  EXPECT_TRUE(rendered == FreshRender(ScoreOf(3)));

  fs::remove(tune());
  EXPECT_EQ(NextLine(), "tonerender: tune.txt: No such file or directory");
  EXPECT_TRUE(ReadFile(wav()) == rendered);
  // The same score as before comes back: rendered again, as after any failure.
  WriteFile(tune(), ScoreOf(3));
  ExpectRendered(3);
  EXPECT_TRUE(ReadFile(wav()) == rendered);
  EXPECT_EQ(StopWith(SIGTERM), "");
}

// A render that fails part-way (the file size limit) leaves the older file
// whole and no other file behind; the watch goes on to the next save.
TEST_F(E2eWatch, AFailedRenderKeepsTheOlderFileWhole) {
  const std::string small = FreshRender(ScoreOf(1));
  const std::string large = FreshRender(ScoreOf(200));
  const rlim_t limit = (small.size() + large.size()) / 2;
  WriteFile(tune(), ScoreOf(1));
  StartWatch({}, limit);
  ExpectRendered(1);
  EXPECT_TRUE(ReadFile(wav()) == small);

  WriteFile(tune(), ScoreOf(200));
  EXPECT_EQ(NextLine(), "tonerender: tune.wav: File too large");
  EXPECT_TRUE(ReadFile(wav()) == small);
  EXPECT_EQ(Entries(), (std::set<std::string>{"tune.txt", "tune.wav"}));

  WriteFile(tune(), ScoreOf(2));
  ExpectRendered(2);
  EXPECT_TRUE(ReadFile(wav()) == FreshRender(ScoreOf(2)));
  EXPECT_EQ(StopWith(SIGINT), "");
}

// Where the WAV file is replaced: through a link, the link stays and the
// file at its end is replaced; a link that another user planted in a sticky
// directory everybody may write to is not followed, and an older file that
// the user may not write is not replaced, as one render would not write
// either. A refused render leaves the file as it was, and the watch goes on.
TEST_F(E2eWatch, TheWavFileIsReplacedWhereOneRenderWouldWriteIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: links of another user, a run as another user";
  const struct {
    const char* name;
    const char* output;   // -o, from the working directory
    const char* written;  // the file that holds the render, or nullptr when refused
    std::function<void(const fs::path& work)> set_up;
    bool unprivileged;
  } cases[] = {
      {"through a link", "link.wav", "songs/real.wav",
       [](const fs::path& work) {
         fs::create_directory(work / "songs");
         fs::create_symlink("songs/real.wav", work / "link.wav");
       },
       false},
      {"a link of another user's in a sticky directory", "shared/link.wav", nullptr,
       [](const fs::path& work) {
         fs::create_directory(work / "shared");
         fs::permissions(work / "shared", fs::perms(01777));
         WriteFile(work / "mine.wav", "mine");
         fs::create_symlink("../mine.wav", work / "shared/link.wav");
         ASSERT_EQ(::lchown((work / "shared/link.wav").c_str(), NobodyId, NobodyId), 0);
       },
       false},
      {"an older file the user may not write", "older.wav", nullptr,
       [](const fs::path& work) {
         fs::permissions(work, fs::perms(0777));
         WriteFile(work / "older.wav", "older");
         fs::permissions(work / "older.wav", fs::perms(0444));
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    WriteFile(work / "tune.txt", ScoreOf(1));
    c.set_up(work.path());
    const auto before = Snapshot(work.path());
    Launch launch = Plain();
    launch.cwd = work.path();
    launch.args = {"--watch", "-o", c.output, "tune.txt"};
    launch.unprivileged = c.unprivileged;
    running_ = Start(launch);
    if (c.written != nullptr) {
      ExpectRendered(1);
      EXPECT_TRUE(fs::is_symlink(work / c.output));
      EXPECT_TRUE(ReadFile(work / c.written) == FreshRender(ScoreOf(1)));
    } else {
      EXPECT_EQ(NextLine(), std::string("tonerender: ") + c.output + ": Permission denied");
      EXPECT_EQ(Snapshot(work.path()), before);
    }
    EXPECT_EQ(StopWith(SIGINT), "");
  }
}

// A signal while a render is under way (its temporary file is there) or
// after it: status 0, and the WAV file is the older render or the newer one,
// whole, and nothing else is left.
TEST_F(E2eWatch, ASignalEndsTheWatchWithoutAHalfFile) {
  // T1, L1: every note lasts 4 s, so the newer file is about 100 MB.
  const std::string longer_score = "T1,L1" + ScoreOf(300).substr(6);
  const std::string older = FreshRender(ScoreOf(2));
  const std::string newer = FreshRender(longer_score);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    fs::remove(wav());
    WriteFile(tune(), ScoreOf(2));
    StartWatch({"-o", "tune.wav"});
    ExpectRendered(2);
    WriteFile(tune(), longer_score);
    WaitForTemporaryFileOrLine();
    const std::string rest = StopWith(signal);
    const std::string left = ReadFile(wav());
    if (rest.empty()) {
      EXPECT_TRUE(left == older || left == newer) << left.size() << " bytes";
    } else {
      // The signal came after the render ended.
      EXPECT_NE(rest.find(RenderedPart(300)), std::string::npos) << rest;
      EXPECT_TRUE(left == newer) << left.size() << " bytes";
    }
    EXPECT_EQ(Entries(), (std::set<std::string>{"tune.txt", "tune.wav"}));
  }
}

constexpr std::size_t WavHeaderSize = 44;

// --watch --play on the FIFO device of app/alsa_devices.h, which the test
// reads: what the program sent to the device, in order, over every time it
// opened it.
class E2eWatchPlay : public WatchFixture {
 protected:
  void SetUp() override {
    WatchFixture::SetUp();
    ASSERT_EQ(::mkfifo(devices_.fifo().c_str(), 0600), 0);
  }

  // Reads the FIFO into `recorded` until `reading` is cleared. `fifo` is
  // open for writing too, so that it never ends between two openings of
  // the device.
  void ReadAll(int fifo) {
    std::vector<char> buffer(1 << 16);
    while (reading_.load()) {
      pollfd fd{fifo, POLLIN, 0};
      if (::poll(&fd, 1, 10) <= 0) continue;
      const ssize_t got = ::read(fifo, buffer.data(), buffer.size());
      if (got <= 0) continue;
      const std::lock_guard lock(mutex_);
      recorded_.append(buffer.data(), static_cast<std::size_t>(got));
    }
  }

  // Waits (up to LineTimeout) until the recording ends with `tail`.
  bool RecordingEndsWith(const std::string& tail) {
    const auto give_up = std::chrono::steady_clock::now() + LineTimeout;
    while (std::chrono::steady_clock::now() < give_up) {
      {
        const std::lock_guard lock(mutex_);
        if (recorded_.ends_with(tail)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  AlsaDevices devices_;
  std::atomic<bool> reading_ = true;
  std::mutex mutex_;
  std::string recorded_;
};

// The first save's sound is held up mid-play (the test stops reading the
// device) when the second save comes: the device gets the first sound's
// beginning, then the whole of the second, and the WAV file is the second's.
TEST_F(E2eWatchPlay, TheNewSoundReplacesTheOnePlaying) {
  // T1, L1: 4 s a note, so that 30 notes are far from played out when the
  // second save comes.
  const std::string first_score = "T1,L1" + ScoreOf(30).substr(6);
  const std::string first = FreshRender(first_score).substr(WavHeaderSize);
  const std::string second = FreshRender(ScoreOf(3)).substr(WavHeaderSize);
  const UniqueFd fifo(::open(devices_.fifo().c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(fifo.valid());
  WriteFile(tune(), first_score);
  StartWatch({"--play", "--device=slow"});
  {
    // The first sound's beginning, then nothing more read: the program is
    // held up writing to the device.
    std::vector<char> buffer(4096);
    while (recorded_.size() < buffer.size()) {
      const ssize_t got = ::read(fifo.get(), buffer.data(), buffer.size() - recorded_.size());
      ASSERT_GT(got, 0);
      recorded_.append(buffer.data(), static_cast<std::size_t>(got));
    }
  }
  ExpectRendered(30);
  WriteFile(tune(), ScoreOf(3));
  std::thread reader([&] { ReadAll(fifo.get()); });
  ExpectRendered(3);
  const bool whole = RecordingEndsWith(second);
  reading_ = false;
  reader.join();
  ASSERT_TRUE(whole) << recorded_.size() << " bytes recorded";
  EXPECT_TRUE(ReadFile(wav()) == FreshRender(ScoreOf(3)));
  EXPECT_EQ(StopWith(SIGINT), "");
  EXPECT_EQ(Entries(), (std::set<std::string>{"tune.txt", "tune.wav"}));

  const std::size_t before = recorded_.size() - second.size();
  EXPECT_LT(before, first.size()) << "the first sound was not replaced";
  EXPECT_TRUE(recorded_.substr(0, before) == first.substr(0, before));
}

// A signal while the sound plays and its file is written: status 0, the
// sound stopped short, and no half file beside the score.
TEST_F(E2eWatchPlay, AStopSignalMidPlayEndsTheWatchWithoutAHalfFile) {
  // T1, L1: every note lasts 4 s, so the file is about 100 MB.
  const std::string score = "T1,L1" + ScoreOf(300).substr(6);
  const std::string file = FreshRender(score);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    fs::remove(wav());
    recorded_.clear();
    WriteFile(tune(), score);
    StartWatch({"--play", "--device=slow"});
    const UniqueFd fifo(::open(devices_.fifo().c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fifo.valid());
    std::vector<char> buffer(1 << 16);
    const auto read_some = [&](std::size_t most) {
      const ssize_t got = ::read(fifo.get(), buffer.data(), most);
      if (got > 0) recorded_.append(buffer.data(), static_cast<std::size_t>(got));
      return got > 0;
    };
    while (recorded_.size() < 4096 && read_some(4096 - recorded_.size())) {
    }
    WaitForTemporaryFileOrLine();
    ASSERT_EQ(::kill(running_.pid, signal), 0);
    // The device's end: the program stopped the sound and closed it. The
    // device plays at most 32 MB a second (the sound's 105 MB in over 3 s):
    // read at full speed, it took the whole sound in the 35 ms that the
    // file's one gathered write of it lasts, before the watch, which sees
    // the signal once that write is done, stopped the sound.
    while (read_some(buffer.size())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const Outcome outcome = Wait(running_);
    running_.pid = -1;
    EXPECT_TRUE(outcome.exited) << outcome;
    EXPECT_EQ(outcome.status, 0) << outcome;
    ASSERT_LT(recorded_.size(), file.size() - WavHeaderSize);
    EXPECT_TRUE(recorded_ == file.substr(WavHeaderSize, recorded_.size()));
    // The file is whole, when its render ended before the signal, or not there.
    const std::string said = std::exchange(pending_, {}) + outcome.err;
    if (said.empty()) {
      EXPECT_EQ(Entries(), (std::set<std::string>{"tune.txt"}));
    } else {
      EXPECT_NE(said.find(RenderedPart(300)), std::string::npos) << said;
      EXPECT_TRUE(ReadFile(wav()) == file);
      EXPECT_EQ(Entries(), (std::set<std::string>{"tune.txt", "tune.wav"}));
    }
  }
}

// A device that cannot be opened is one line at each render, and the file
// is written all the same; the watch goes on.
TEST_F(E2eWatchPlay, ADeviceThatCannotPlayIsOneLineAndTheWatchGoesOn) {
  WriteFile(tune(), ScoreOf(1));
  StartWatch({"--play", "--device=nosuch"});
  EXPECT_EQ(NextLine(), "tonerender: nosuch: no such device");
  EXPECT_TRUE(ReadFile(wav()) == FreshRender(ScoreOf(1)));
  WriteFile(tune(), ScoreOf(2));
  EXPECT_EQ(NextLine(), "tonerender: nosuch: no such device");
  EXPECT_TRUE(ReadFile(wav()) == FreshRender(ScoreOf(2)));
  EXPECT_EQ(StopWith(SIGINT), "");
}

}  // namespace
}  // namespace tonerender::e2e
