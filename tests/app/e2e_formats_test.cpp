// The encoded formats keep every rule of the output when a write fails: one
// line and status 1, a file this run made never given its name, whether or
// not bytes reached it, an older file's bytes kept where nothing reached
// them. (What the files hold is tests/formats' to check, with decoders.)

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

}  // namespace
}  // namespace tonerender::e2e
