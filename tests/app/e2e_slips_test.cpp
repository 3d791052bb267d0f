// A score with slips in it (blanks, a byte-order mark, lower case, C#2, a
// stray T, silent notes) through the front door: the warning after a render,
// -q, --strict and --check, each as a process, with what it prints, its
// status and which output exists.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/e2e_fixture.h"

namespace tonerender::e2e {
namespace {

// Runs the built program on one score per case and compares four results: exit status, all of
// standard output, all of standard error, and whether a render exists. Each row of the table below
// becomes one run of the parameterized test, which writes the score, starts the program with the
// row's arguments and checks the outcome. A member that a row leaves out is still checked, at its
// default: status 0, nothing printed, no render. The rows use designated initializers, so their
// members must keep the order of declaration here. A last test covers the run without arguments,
// which has its own input and output names.
struct SlipCase {
  const char* name;
  std::string score;  // written to work/tune.txt
  std::vector<std::string> args;
  int status = 0;
  std::string out{};      // all of standard output
  std::string err{};      // all of standard error
  bool rendered = false;  // work/tune.wav exists afterwards

  // GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it, it
  // would fall back to dumping the object's bytes.
  friend void PrintTo(const SlipCase& c, std::ostream* out) { *out << c.name; }
};

// A std::string, so that + can join it to a literal, and defined ahead of the table because
// objects in one file are initialized in order of definition.
const std::string Bom = "\xEF\xBB\xBF";

// Status 1 goes with a refusal, a finding or a missing score, 2 with options that clash. In
// "T,C2,e2,A2" only e2 counts as doing nothing; C2 and A2 are the silent notes, and T is in
// neither count. In the longest score T is field 5 and stands at column 14, after T2 at 1, C2 at
// 4, e2 at 7 and C#2 at 10. The literal holding \xA3 is closed before E2, since a hex escape would
// swallow the E and the 2 as further digits.
const SlipCase SlipCases[] = {
    {.name = "CleanScoreSaysNothing", .score = "T2,L4,C2,E2", .args = {"tune.txt"}, .rendered = true},
    {.name = "BlanksWarnAfterTheRender",
     .score = "T3, C2, D2, E2",
     .args = {"tune.txt"},
     .err = "tonerender: tune.txt: 3 fields do nothing (see tonerender --explain tune.txt)\n",
     .rendered = true},
    {.name = "SilentNotesCountedApart",
     .score = "T,C2,e2,A2",
     .args = {"tune.txt"},
     .err = "tonerender: tune.txt: 1 field does nothing, 2 notes are silent (see tonerender --explain "
            "tune.txt)\n",
     .rendered = true},
    {.name = "QuietSaysNothing", .score = "T3, C2", .args = {"-q", "tune.txt"}, .rendered = true},
    {.name = "LongQuiet", .score = "T3, C2", .args = {"tune.txt", "--quiet"}, .rendered = true},
    {.name = "StrictRefusesBeforeTheOutput",
     .score = Bom + "T2,C2",
     .args = {"--strict", "tune.txt"},
     .status = 1,
     .err = "tonerender: tune.txt: 1 field does nothing; with --strict nothing is written (see tonerender "
            "--explain tune.txt)\n"},
    {.name = "StrictOverQuiet",
     .score = "T1,L4,C#2",
     .args = {"-q", "--strict", "tune.txt"},
     .status = 1,
     .err = "tonerender: tune.txt: 1 field does nothing; with --strict nothing is written (see tonerender "
            "--explain tune.txt)\n"},
    {.name = "StrictRendersACleanScore",
     .score = "T1,L4,Cs2",
     .args = {"--strict", "tune.txt"},
     .rendered = true},
    {.name = "CheckCleanScore",
     .score = "T2,C2\n"
              "e2, junk on the second line",
     .args = {"--check", "tune.txt"}},
    {.name = "CheckEveryKindOfSlip",
     // Columns count characters from 1: the mark takes none, é takes one.
     .score = Bom + "T2,C2,e2,C#2,T,A2,\xC3\xA9X, E2,,",
     .args = {"--check", "tune.txt"},
     .status = 1,
     .out =
         "tune.txt:1:1: warning: <BOM>T2: An invisible character (a byte-order mark, say) is part of the "
         "field, so it does nothing. Did you mean T2? [invisible-character]\n"
         "tune.txt:1:7: warning: e2: Letter case counts: written so, the field does nothing. Did you mean "
         "E2? "
         "[wrong-case]\n"
         "tune.txt:1:10: warning: C#2: A sharp is written with s (Cs2) and there are no flats (Db2 is Cs2): "
         "written so, the field does nothing. Did you mean Cs2? [sharp-or-flat-sign]\n"
         "tune.txt:1:14: warning: T: A piece of a tempo token (T, 1, 2, 3): the whole note becomes 0 s, so "
         "every length is 0 s as well; only T1, T2 or T3 restore a duration. [tempo-piece]\n"
         "tune.txt:1:16: warning: A2: The duration is 0 s here, so the note is a single silent sample. Made "
         "0 "
         "by field 5. [silent-note]\n"
         "tune.txt:1:19: warning: \xC3\xA9X: Not a note, length or tempo: the field does nothing. Made 0 by "
         "field 5. [not-a-token]\n"
         "tune.txt:1:22: warning: \xE2\x90\xA3"
         "E2: A blank before or after a token: fields are matched exactly, blanks included, so it does "
         "nothing. Did you mean E2? Made 0 by field 5. [blank]\n"
         "tune.txt:1:26: warning: (empty): An empty field: it does nothing. Made 0 by field 5. "
         "[empty-field]\n"
         "tune.txt:1:27: warning: (empty): An empty field: it does nothing. Made 0 by field 5. "
         "[empty-field]\n"},
    {.name = "CheckCountsAPairAsOneCharacter",
     .score = "\xF0\x9D\x84\x9E,X",  // U+1D11E, two UTF-16 units
     .args = {"--check", "tune.txt"},
     .status = 1,
     .out = "tune.txt:1:1: warning: \xF0\x9D\x84\x9E: Not a note, length or tempo: the field does nothing. "
            "[not-a-token]\n"
            "tune.txt:1:3: warning: X: Not a note, length or tempo: the field does nothing. [not-a-token]\n"},
    {.name = "CheckMissingScore",
     .score = "T2,C2",
     .args = {"--check", "missing.txt"},
     .status = 1,
     .err = "tonerender: missing.txt: No such file or directory\n"},
    {.name = "CheckTakesNoOutput",
     .score = "T2,C2",
     .args = {"--check", "-o", "x.wav", "tune.txt"},
     .status = 2,
     .err = "tonerender: --check writes no sound file: it takes no --output\nTry 'tonerender --help'.\n"},
    {.name = "CheckTakesNoStrict",
     .score = "T2,C2",
     .args = {"--check", "--strict", "tune.txt"},
     .status = 2,
     .err = "tonerender: --check renders nothing: it takes no --strict\nTry 'tonerender --help'.\n"},
    {.name = "CheckAndExplainExcludeEachOther",
     .score = "T2,C2",
     .args = {"--check", "--explain", "tune.txt"},
     .status = 2,
     .err = "tonerender: --explain and --check cannot be given together\nTry 'tonerender --help'.\n"},
};

// The fixture already is a GoogleTest test class, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class E2eSlips : public ProgramFixture, public ::testing::WithParamInterface<SlipCase> {};

TEST_P(E2eSlips, WarnsFailsOrChecksAsAsked) {
  const SlipCase& c = GetParam();
  // Written even for the case that names missing.txt, so that its failure can come only from the
  // argument.
  WriteFile(work_ / "tune.txt", c.score);
  Launch launch = Plain();
  launch.args = c.args;
  launch.stdout_to_pipe = true;
  const Outcome outcome = Wait(Start(launch));
  // A run ended by a signal carries the signal's number in status, so without this check a death
  // by signal 1 would pass for exit status 1.
  EXPECT_TRUE(outcome.exited) << outcome;
  EXPECT_EQ(outcome.status, c.status) << outcome;
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(outcome.err, c.err);
  // Checked both ways: a refused, checking or misused run must leave no tune.wav at all.
  EXPECT_EQ(fs::exists(work_ / "tune.wav"), c.rendered);
}

// The row's name becomes the end of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Slips, E2eSlips, ::testing::ValuesIn(SlipCases),
                         [](const ::testing::TestParamInfo<SlipCase>& info) { return info.param.name; });

// The call without arguments stays as it was: a score with slips is rendered
// without a word.
TEST_F(ProgramFixture, TheCallWithoutArgumentsSaysNothingOfSlips) {
  // Two slips, a blank before C2 and a lower-case e2, each of which draws a message in the table
  // above when the score is named as an argument.
  WriteScore("T3, C2, e2");
  const Outcome outcome = Run();
  EXPECT_TRUE(outcome.exited && outcome.status == 0) << outcome;
  EXPECT_EQ(outcome.err, "");
  // The silence must not come from a run that did nothing, so the render has to be there too.
  EXPECT_TRUE(fs::exists(output()));
}

}  // namespace
}  // namespace tonerender::e2e
