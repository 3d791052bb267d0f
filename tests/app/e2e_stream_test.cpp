// The WAV file written to a pipe: the same bytes as the file, sizes and all,
// and a reader that goes away early ends the run quietly.

#include <signal.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/e2e_fixture.h"
#include "support/every_note.h"

namespace tonerender::e2e {
namespace {

using E2eStream = ProgramFixture;

TEST_F(E2eStream, StandardOutputHoldsExactlyTheFile) {
  std::vector<std::pair<std::string, std::string>> scores = {{"every note", EveryNoteScore()}, {"empty", ""}};
  for (const char* example : {"au-clair-de-la-lune", "frere-jacques", "ode-to-joy", "twinkle-twinkle"}) {
    scores.emplace_back(example,
                        ReadFile(fs::path(TONERENDER_TEST_DATA) / ".." / "examples" / example / "notes.txt"));
  }
  for (const auto& [name, score] : scores) {
    SCOPED_TRACE(name);
    const std::string file = FreshRender(score);
    WriteFile(work_ / "score.txt", score);
    Launch launch = Plain();
    // -q: the empty score's one field does nothing, which is not this test's concern.
    launch.args = {"-q", "-o", "-", "score.txt"};
    launch.stdout_to_pipe = true;
    const Outcome outcome = Spawn(launch);
    ASSERT_TRUE(outcome.exited && outcome.status == 0 && outcome.err.empty()) << outcome;
    EXPECT_EQ(outcome.out.size(), file.size());
    EXPECT_TRUE(outcome.out == file);
  }
}

// A reader that takes the first 100 bytes and goes away, as head -c 100
// does: the run ends by SIGPIPE and says nothing, whether the signal is left
// to its default or ignored (then the failed write raises it).
TEST_F(E2eStream, AReaderThatLeavesEndsTheRunQuietly) {
  // Long enough that the writes outlast the reader: 16 s of sound.
  WriteFile(work_ / "long.txt", "T1,A2,C3,E3,A2");
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE default");
    // Inherited through exec: an ignored signal stays ignored.
    struct sigaction previous {};
    struct sigaction action {};
    action.sa_handler = ignored ? SIG_IGN : SIG_DFL;
    ASSERT_EQ(::sigaction(SIGPIPE, &action, &previous), 0);
    Launch launch = Plain();
    launch.args = {"-o", "-", "long.txt"};
    launch.stdout_to_pipe = true;
    launch.stdout_bytes_read = 100;
    const Outcome outcome = Spawn(launch);
    ::sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_FALSE(outcome.exited) << outcome;
    EXPECT_EQ(outcome.status, SIGPIPE);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out.size(), 100u);
  }
}

// The same for --explain: its reader may stop early too.
TEST_F(E2eStream, ExplainStopsQuietlyWhenItsReaderLeaves) {
  std::string score = "T1";
  for (int i = 0; i < 200000; ++i) score += ",A2";
  WriteFile(work_ / "many.txt", score);
  Launch launch = Plain();
  launch.args = {"--explain", "many.txt"};
  launch.stdout_to_pipe = true;
  launch.stdout_bytes_read = 1000;
  const Outcome outcome = Spawn(launch);
  EXPECT_FALSE(outcome.exited) << outcome;
  EXPECT_EQ(outcome.status, SIGPIPE);
  EXPECT_EQ(outcome.err, "");
}

}  // namespace
}  // namespace tonerender::e2e
