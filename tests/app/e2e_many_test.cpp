// Several scores on one command line, as a process: which files exist
// afterwards, what is printed, and the status, when all render, when one
// fails, into a directory, and when the outputs cannot be told apart.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/e2e_fixture.h"

namespace tonerender::e2e {
namespace {

struct ManyCase {
  const char* name;
  std::vector<std::string> args;
  int status = 0;
  std::string err{};                   // all of standard error
  std::vector<std::string> written{};  // files under work/ that hold the typical score's render
  std::vector<std::string> encoded{};  // files under work/ that exist, their bytes the decoders' to check
  std::vector<std::string> absent{};   // files under work/ that must not exist

  friend void PrintTo(const ManyCase& c, std::ostream* out) { *out << c.name; }
};

const std::string TryHelp = "\nTry 'tonerender --help'.\n";

// work/ holds a.txt, b.txt, songs/a.txt (each the typical score), bad.txt
// (a directory, which cannot be read) and out/ (an empty directory).
const ManyCase ManyCases[] = {
    {.name = "EachBesideItself",
     .args = {"a.txt", "b.txt", "songs/a.txt"},
     .written = {"a.wav", "b.wav", "songs/a.wav"}},
    {.name = "OneFailsTheOthersRender",
     .args = {"a.txt", "bad.txt", "missing.txt", "b.txt"},
     .status = 1,
     .err = "tonerender: bad.txt: Is a directory\ntonerender: missing.txt: No such file or directory\n",
     .written = {"a.wav", "b.wav"},
     .absent = {"missing.wav"}},
    {.name = "IntoAnExistingDirectory",
     .args = {"-o", "out", "a.txt", "b.txt"},
     .written = {"out/a.wav", "out/b.wav"},
     .absent = {"a.wav", "b.wav"}},
    {.name = "IntoADirectoryNamedWithASlash",
     .args = {"a.txt", "-o", "out/", "--format=flac", "b.txt"},
     .encoded = {"out/a.flac", "out/b.flac"},
     .absent = {"out/a.wav", "a.flac"}},
    {.name = "OneScoreIntoADirectory", .args = {"-o", "out/", "songs/a.txt"}, .written = {"out/a.wav"}},
    {.name = "MissingDirectoryFailsEachScore",
     .args = {"-o", "none/", "a.txt", "b.txt"},
     .status = 1,
     .err = "tonerender: none/a.wav: No such file or directory\ntonerender: none/b.wav: No such file or "
            "directory\n"},
    {.name = "OneFileForSeveralScores",
     .args = {"-o", "x.wav", "a.txt", "b.txt"},
     .status = 2,
     .err = "tonerender: 'x.wav' is not a directory: several scores need -o DIR/" + TryHelp,
     .absent = {"x.wav", "a.wav", "b.wav"}},
    {.name = "StandardOutputForSeveralScores",
     .args = {"-o", "-", "a.txt", "b.txt"},
     .status = 2,
     .err =
         "tonerender: several scores cannot all go to standard output: name a directory (-o DIR/)" + TryHelp},
    {.name = "TwoScoresOneOutput",
     .args = {"-o", "out/", "a.txt", "songs/a.txt"},
     .status = 2,
     .err = "tonerender: scores 'a.txt' and 'songs/a.txt' would both write 'out/a.wav'" + TryHelp,
     .absent = {"out/a.wav"}},
    {.name = "TheSameScoreTwiceBySpelling",
     .args = {"a.txt", "./a.txt"},
     .status = 2,
     .err = "tonerender: scores 'a.txt' and './a.txt' would both write './a.wav'" + TryHelp,
     .absent = {"a.wav"}},
    {.name = "StandardInputAmongSeveral",
     .args = {"a.txt", "-"},
     .status = 2,
     .err = "tonerender: standard input (-) cannot be one of several scores" + TryHelp,
     .absent = {"a.wav"}},
};

class E2eMany : public ProgramFixture, public ::testing::WithParamInterface<ManyCase> {};

TEST_P(E2eMany, RendersEachScoreAsOneWouldBe) {
  const ManyCase& c = GetParam();
  const std::string typical_wav = FreshRender(TypicalScore);
  for (const char* name : {"a.txt", "b.txt"}) WriteFile(work_ / name, TypicalScore);
  fs::create_directory(work_ / "songs");
  WriteFile(work_ / "songs" / "a.txt", TypicalScore);
  fs::create_directory(work_ / "bad.txt");
  fs::create_directory(work_ / "out");
  Launch launch = Plain();
  launch.args = c.args;
  const Outcome outcome = Spawn(launch);
  EXPECT_TRUE(outcome.exited) << outcome;
  EXPECT_EQ(outcome.status, c.status) << outcome;
  EXPECT_EQ(outcome.err, c.err);
  for (const std::string& name : c.written) {
    EXPECT_TRUE(fs::exists(work_.path() / name) && ReadFile(work_.path() / name) == typical_wav) << name;
  }
  for (const std::string& name : c.encoded) EXPECT_TRUE(fs::exists(work_.path() / name)) << name;
  for (const std::string& name : c.absent) EXPECT_FALSE(fs::exists(work_.path() / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(ManyScores, E2eMany, ::testing::ValuesIn(ManyCases),
                         [](const ::testing::TestParamInfo<ManyCase>& info) { return info.param.name; });

// --explain and --check of several scores: one after another, in order, each
// under its name.
TEST_F(ProgramFixture, ExplainsAndChecksSeveralScoresInOrder) {
  WriteFile(work_ / "a.txt", "T2,C2");
  WriteFile(work_ / "b.txt", "T2,e2");
  Launch launch = Plain();
  launch.args = {"--check", "a.txt", "b.txt"};
  launch.stdout_to_pipe = true;
  Outcome outcome = Wait(Start(launch));
  EXPECT_EQ(outcome.status, 1) << outcome;
  EXPECT_EQ(
      outcome.out,
      "b.txt:1:4: warning: e2: Letter case counts: written so, the field does nothing. Did you mean E2? "
      "[wrong-case]\n");

  launch.args = {"--explain", "a.txt", "b.txt"};
  outcome = Wait(Start(launch));
  EXPECT_EQ(outcome.status, 0) << outcome;
  const std::size_t first = outcome.out.find("==> a.txt <==\n");
  const std::size_t second = outcome.out.find("\n\n==> b.txt <==\n");
  EXPECT_EQ(first, 0u) << outcome.out;
  EXPECT_NE(second, std::string::npos) << outcome.out;

  launch.args = {"--explain=json", "b.txt", "a.txt"};
  outcome = Wait(Start(launch));
  EXPECT_EQ(outcome.status, 0) << outcome;
  EXPECT_TRUE(outcome.out.starts_with("{\"score\":\"b.txt\",\n\"fields\":[\n")) << outcome.out;
  EXPECT_NE(outcome.out.find("}}\n{\"score\":\"a.txt\",\n\"fields\":[\n"), std::string::npos) << outcome.out;
}

}  // namespace
}  // namespace tonerender::e2e
