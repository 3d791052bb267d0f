// --play on ALSA devices that the test defines in a configuration of its own
// (ALSA_CONFIG_PATH): the file plugin over the null device records every
// frame the program sends, with no sound hardware. The recording must be
// exactly the WAV file's samples; devices that cannot play end the run with
// one line; a stop signal mid-play ends it by that signal.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/alsa_devices.h"
#include "app/e2e_fixture.h"

namespace tonerender::e2e {
namespace {

constexpr std::size_t WavHeaderSize = 44;

// Every note of the table at every tempo and every length.
std::string EveryNoteAtEveryLength() {
  const char* const letters[] = {"C", "Cs", "D", "Ds", "E", "F", "Fs", "G", "Gs", "A", "As", "B"};
  std::string score = "P";
  for (const char* tempo : {"T1", "T2", "T3"}) {
    for (const char* length : {"L1", "L2", "L4", "L8", "L16"}) {
      score += std::string(",") + tempo + "," + length;
      for (int octave = 0; octave <= 4; ++octave) {
        for (const char* letter : letters) score += std::string(",") + letter + std::to_string(octave);
      }
      score += ",C5,P";
    }
  }
  return score;
}

std::string Example(const char* name) {
  return ReadFile(fs::path(TONERENDER_TEST_DATA) / ".." / "examples" / name / "notes.txt");
}

// The program's environment while a test runs: the devices of
// app/alsa_devices.h, and no other.
class E2ePlay : public ProgramFixture {
 protected:
  fs::path recording() const { return devices_.recording(); }
  fs::path fifo() const { return devices_.fifo(); }

  Outcome Play(std::vector<std::string> args) const {
    Launch launch = Plain();
    launch.args = std::move(args);
    return Spawn(launch);
  }

  AlsaDevices devices_;
};

TEST_F(E2ePlay, TheDeviceGetsExactlyTheSamplesOfTheFile) {
  std::vector<std::pair<std::string, std::string>> scores = {
      {"every note at every length", EveryNoteAtEveryLength()}, {"empty", ""}};
  for (const char* example : {"au-clair-de-la-lune", "frere-jacques", "ode-to-joy", "twinkle-twinkle"}) {
    scores.emplace_back(example, Example(example));
  }
  for (const auto& [name, score] : scores) {
    SCOPED_TRACE(name);
    const std::string file = FreshRender(score);
    WriteFile(work_ / "score.txt", score);
    fs::remove(work_ / "both.wav");
    const Outcome outcome = Play({"--play", "--device=rec", "-o", "both.wav", "score.txt"});
    ASSERT_TRUE(Succeeded(outcome));
    const std::string recorded = ReadFile(recording());
    EXPECT_EQ(recorded.size(), file.size() - WavHeaderSize);
    EXPECT_TRUE(recorded == file.substr(WavHeaderSize));
    // The same render fed both: the file is the one a plain render writes.
    EXPECT_TRUE(ReadFile(work_ / "both.wav") == file);
  }
}

// Where the score comes from and where a file goes, with the same sound.
TEST_F(E2ePlay, PlayWritesAFileOnlyWhereOutputNamesOne) {
  const std::string score = Example("ode-to-joy");
  const std::string file = FreshRender(score);
  WriteFile(work_ / "tune.txt", score);
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool score_on_stdin;
    bool file_on_stdout;
  } cases[] = {
      {"score file", {"--play", "--device", "rec", "tune.txt"}, false, false},
      {"standard input", {"--device=rec", "--play", "-"}, true, false},
      {"and standard output", {"--pl", "--dev=rec", "-o", "-", "tune.txt"}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(recording());
    Launch launch = Plain();
    launch.args = c.args;
    if (c.score_on_stdin) launch.stdin_file = work_ / "tune.txt";
    launch.stdout_to_pipe = true;
    const Outcome outcome = Spawn(launch);
    ASSERT_TRUE(Succeeded(outcome));
    EXPECT_TRUE(ReadFile(recording()) == file.substr(WavHeaderSize));
    EXPECT_TRUE(outcome.out == (c.file_on_stdout ? file : std::string()));
    // Nothing beside the score or the program.
    EXPECT_FALSE(fs::exists(work_ / "tune.wav"));
    EXPECT_FALSE(fs::exists(output()));
  }
}

// A device that cannot play: one line, status 1, and an output file named
// with -o is neither created nor touched, as the device fails before the
// file is opened.
TEST_F(E2ePlay, ADeviceThatCannotPlayIsOneLine) {
  WriteScore(Example("frere-jacques"));
  const struct {
    const char* device;
    const char* err;
  } cases[] = {
      {"nosuch", "tonerender: nosuch: no such device\n"},
      {"hw:CARD=nosuch", "tonerender: hw:CARD=nosuch: no such device\n"},
      {"stereo", "tonerender: stereo: does not take 16-bit mono samples at 44100 Hz (Invalid argument)\n"},
      {"\x1b[31m", "tonerender: \\x1B[31m: no such device\n"},
  };
  WriteFile(work_ / "older.wav", "older");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    for (const char* out : {"new.wav", "older.wav"}) {
      SCOPED_TRACE(out);
      const Outcome outcome = Play({"--play", std::string("--device=") + c.device, "-o", out, "notes.txt"});
      EXPECT_TRUE(outcome.exited);
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err, c.err);
    }
    EXPECT_FALSE(fs::exists(work_ / "new.wav"));
    EXPECT_EQ(ReadFile(work_ / "older.wav"), "older");
  }
}

// SIGINT or SIGTERM while the sound plays: the program stops playing, says
// nothing and ends by that signal (a shell's status 130 or 143); the WAV file
// it was writing is left as a failed run leaves it, both size fields 0, never
// as a whole file. The device is the FIFO, read a little, then, after the
// signal, to its end: what the program sent before it stopped.
TEST_F(E2ePlay, AStopSignalMidPlayEndsTheRunByThatSignal) {
  const std::string score = Example("ode-to-joy");
  const std::string file = FreshRender(score);
  WriteScore(score);
  ASSERT_EQ(::mkfifo(fifo().c_str(), 0600), 0);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    fs::remove(work_ / "half.wav");
    Launch launch = Plain();
    launch.args = {"--play", "--device=slow", "-o", "half.wav", "notes.txt"};
    const Running running = Start(launch);
    const int reader = ::open(fifo().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string recorded;
    std::vector<char> buffer(1 << 16);
    const auto read_some = [&](std::size_t most) {
      const ssize_t got = ::read(reader, buffer.data(), most);
      if (got > 0) recorded.append(buffer.data(), static_cast<std::size_t>(got));
      return got > 0;
    };
    while (recorded.size() < 4096 && read_some(4096 - recorded.size())) {
    }
    // The program is now held up in a write to the device, mid-play.
    ::usleep(100000);
    ASSERT_EQ(::kill(running.pid, signal), 0);
    while (read_some(buffer.size())) {
    }
    ::close(reader);
    const Outcome outcome = Wait(running);
    EXPECT_FALSE(outcome.exited) << outcome;
    EXPECT_EQ(outcome.status, signal);
    EXPECT_EQ(outcome.err, "");
    // Stopped short, and what played was the sound's beginning.
    ASSERT_LT(recorded.size(), file.size() - WavHeaderSize);
    EXPECT_TRUE(recorded == file.substr(WavHeaderSize, recorded.size()));
    if (fs::exists(work_ / "half.wav")) {
      const std::string half = ReadFile(work_ / "half.wav");
      ASSERT_GE(half.size(), WavHeaderSize);
      EXPECT_EQ(U32At(half, 4), 0u);
      EXPECT_EQ(U32At(half, 40), 0u);
    }
  }
}

// Where the sound library is not there (here: its file covered, in a mount
// namespace of the run's own, by an empty one), everything but --play works,
// and --play says so in one line.
TEST_F(E2ePlay, WithoutTheSoundLibraryOnlyPlayFails) {
  if (::geteuid() != 0) GTEST_SKIP() << "covering the library's file takes root";
  void* library = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) library = ::dlopen("libasound.so.2", RTLD_NOW);
  ASSERT_NE(library, nullptr) << "the tests need libasound2";
  Dl_info info{};
  ASSERT_NE(::dladdr(::dlsym(library, "snd_pcm_open"), &info), 0);
  const std::string file = fs::canonical(info.dli_fname).string();
  WriteScore(Example("frere-jacques"));
  const std::string file_wav = FreshRender(Example("frere-jacques"));
  const auto without_library = [&](const std::string& command) {
    Launch launch = Plain();
    launch.program = "/usr/bin/unshare";
    launch.args = {"-m", "sh", "-c", "mount --bind /dev/null '" + file + "' && exec " + command};
    return Spawn(launch);
  };
  const Outcome probe = without_library("true");
  if (!probe.exited || probe.status != 0) GTEST_SKIP() << "no mount namespace here: " << probe;
  const Outcome render = without_library("'" + program().string() + "' -o plain.wav notes.txt");
  EXPECT_TRUE(Succeeded(render));
  EXPECT_TRUE(ReadFile(work_ / "plain.wav") == file_wav);
  const Outcome play = without_library("'" + program().string() + "' --play -o both.wav notes.txt");
  EXPECT_TRUE(play.exited);
  EXPECT_EQ(play.status, 1);
  EXPECT_EQ(
      play.err,
      "tonerender: default: no sound library: libasound.so.2 cannot be loaded (Debian's package libasound2 "
      "installs it)\n");
  EXPECT_FALSE(fs::exists(work_ / "both.wav"));
}

}  // namespace
}  // namespace tonerender::e2e
