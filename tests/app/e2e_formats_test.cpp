// The encoded formats keep every rule of the output when a write fails: one
// line and status 1, a file this run made never given its name, whether or
// not bytes reached it, an older file's bytes kept where nothing reached
// them. (What the files hold is tests/formats' to check, with decoders.)

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "app/e2e_fixture.h"

namespace tonerender::e2e {
namespace {

struct FailedWriteCase {
  const char* extension;
  rlim_t file_size_limit;
  bool older_file;  // out.EXT stands before the run, holding OlderBytes
  bool file_stays;  // out.EXT exists afterwards
};

const std::string OlderBytes(64, 'o');

const FailedWriteCase FailedWriteCases[] = {
    // Not a byte written: no file appears.
    {"flac", 0, false, false},
    {"ogg", 0, false, false},
    {"opus", 0, false, false},
    {"mp3", 0, false, false},
    {"aiff", 0, false, false},
    // Some bytes written, then the limit: the file was never named.
    {"flac", 4096, false, false},
    {"ogg", 4096, false, false},
    {"opus", 4096, false, false},
    {"mp3", 4096, false, false},
    {"aiff", 4096, false, false},
    // An older file is written in place: it stays, never removed.
    {"flac", 0, true, true},
    {"mp3", 0, true, true},
};

class E2eFormatFailures : public ProgramFixture, public ::testing::WithParamInterface<FailedWriteCase> {};

TEST_P(E2eFormatFailures, AFailedWriteIsOneLineAndLeavesOnlyWhatTheRunMade) {
  const FailedWriteCase& c = GetParam();
  WriteFile(work_ / "tune.txt", TypicalScore);
  const std::string name = std::string("out.") + c.extension;
  if (c.older_file) WriteFile(work_.path() / name, OlderBytes);
  Launch launch = Plain();
  launch.args = {"-o", name, "tune.txt"};
  launch.file_size_limit = c.file_size_limit;
  const Outcome outcome = Spawn(launch);
  EXPECT_TRUE(outcome.exited) << outcome;
  EXPECT_EQ(outcome.status, 1) << outcome;
  EXPECT_EQ(outcome.err, "tonerender: " + name + ": File too large\n");
  EXPECT_EQ(fs::exists(work_.path() / name), c.file_stays);
  if (c.older_file) {
    EXPECT_EQ(ReadFile(work_.path() / name), OlderBytes);
  } else if (c.file_stays) {
    EXPECT_LE(fs::file_size(work_.path() / name), c.file_size_limit);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, E2eFormatFailures, ::testing::ValuesIn(FailedWriteCases),
                         [](const ::testing::TestParamInfo<FailedWriteCase>& info) {
                           return std::string(info.param.extension) + "Limit" +
                                  std::to_string(info.param.file_size_limit) +
                                  (info.param.older_file ? "OverAnOlderFile" : "");
                         });

// With libFLAC unloadable (its file read as empty), a FLAC render is the one
// line and status 1 before its output is opened: no file is made, and an
// older one keeps its bytes. The formats of the other libraries, a WAV
// render and the call without arguments still run: nothing loads libFLAC
// at start-up. (libsndfile needs libFLAC too, so its formats fail alike.)
TEST_F(ProgramFixture, AnEncodingLibraryThatCannotBeLoadedIsOneLineAndOpensNoOutput) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to bind over the library in a mount namespace";
  const std::string flac = LoadedFileOf("libFLAC.so.12");
  ASSERT_FALSE(flac.empty()) << "libFLAC.so.12 is not installed here";
  WriteFile(work_ / "tune.txt", TypicalScore);
  WriteScore(TypicalScore);
  WriteFile(work_ / "older.flac", OlderBytes);
  const auto run = [&](std::vector<std::string> args) {
    Launch launch = Plain();
    launch.args = std::move(args);
    launch.covered_files = {flac};
    return Spawn(launch);
  };
  const std::string loader_prefix = "libFLAC.so.12 cannot be loaded: ";
  struct Refused {
    std::vector<std::string> args;
    std::string output;
    std::string library;  // the SONAME the line names, and its package
    std::string package;
  };
  const Refused refused[] = {
      {{"-o", "out.flac", "tune.txt"}, "out.flac", "libFLAC.so.12", "libflac12"},
      {{"-o", "older.flac", "tune.txt"}, "older.flac", "libFLAC.so.12", "libflac12"},
      {{"--format", "flac", "-o", "-", "tune.txt"}, "standard output", "libFLAC.so.12", "libflac12"},
      {{"-o", "out.ogg", "tune.txt"}, "out.ogg", "libsndfile.so.1", "libsndfile1"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.output);
    const Outcome outcome = run(c.args);
    if (outcome.exited && outcome.status == 127 && outcome.err.starts_with("mount namespace")) {
      GTEST_SKIP() << outcome.err;
    }
    EXPECT_TRUE(outcome.exited) << outcome;
    EXPECT_EQ(outcome.status, 1) << outcome;
    const std::string start = "tonerender: " + c.output + ": " + c.library + " cannot be loaded: ";
    EXPECT_EQ(outcome.err.substr(0, start.size()), start) << outcome;
    EXPECT_TRUE(outcome.err.ends_with(" (apt-get install " + c.package + ")\n")) << outcome;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome;
  }
  EXPECT_FALSE(fs::exists(work_ / "out.flac"));
  EXPECT_FALSE(fs::exists(work_ / "out.ogg"));
  EXPECT_EQ(ReadFile(work_ / "older.flac"), OlderBytes);

  EXPECT_TRUE(Succeeded(run({"-o", "out.wav", "tune.txt"})));
  EXPECT_TRUE(Succeeded(run({"-o", "out.opus", "tune.txt"})));
  EXPECT_TRUE(Succeeded(run({})));
  EXPECT_EQ(ReadFile(work_ / "out.wav"), FreshRender(TypicalScore));
  EXPECT_TRUE(fs::exists(output()));
  EXPECT_GT(fs::file_size(work_ / "out.opus"), 0U);
}

}  // namespace
}  // namespace tonerender::e2e
