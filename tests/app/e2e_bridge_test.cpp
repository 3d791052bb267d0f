// The MIDI and ringtone bridges through the program: -o FILE.mid and
// --format=midi, --import with its report, and the refusals of each.

#include <gmock/gmock.h>

#include "app/e2e_fixture.h"
#include "midi/midi_writer.h"

namespace tonerender::e2e {
namespace {

class E2eBridge : public ProgramFixture {
 protected:
  Outcome RunWith(std::vector<std::string> args, bool pipe_stdout = false) const {
    Launch launch = Plain();
    launch.args = std::move(args);
    launch.stdout_to_pipe = pipe_stdout;
    return Spawn(launch);
  }

  static std::string MidiOf(std::u16string_view score) {
    const auto midi = MidiFromScore(score);
    return midi ? std::string(midi->begin(), midi->end()) : std::string();
  }
};

TEST_F(E2eBridge, MidiIsChosenByTheOutputsExtensionOrTheFormat) {
  WriteScore("T2,L4,E2,D2,C2");
  const std::string expected = MidiOf(u"T2,L4,E2,D2,C2");
  for (const char* name : {"tune.mid", "tune.MIDI"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Succeeded(RunWith({"-o", name, "notes.txt"})));
    EXPECT_EQ(ReadFile(work_ / name), expected);
  }
  // Beside the score under its name, and to standard output.
  ASSERT_TRUE(Succeeded(RunWith({"--format=midi", "notes.txt"})));
  EXPECT_EQ(ReadFile(work_ / "notes.mid"), expected);
  const Outcome piped = RunWith({"--format", "midi", "-o", "-", "notes.txt"}, true);
  ASSERT_TRUE(Succeeded(piped));
  EXPECT_EQ(piped.out, expected);
  EXPECT_FALSE(fs::exists(output()));
}

TEST_F(E2eBridge, ImportPrintsTheScoreAndReportsEveryRounding) {
  WriteFile(work_ / "song.rtttl", "song:d=4,o=4,b=120:a,8p,c6,2g3\n");
  const Outcome printed = RunWith({"--import", "song.rtttl"}, true);
  EXPECT_EQ(printed.status, 0);
  // At 120 a quarter lasts 0.5 s: every length is exact. a4 is A2 (440 Hz), c6 C4, g3 G1.
  EXPECT_EQ(printed.out, "L8,A2,L16,P,L8,C4,L4,G1\n");
  EXPECT_EQ(printed.err, "");

  WriteFile(work_ / "wide.rtttl", "wide:d=4,o=4,b=100:c8,a,c1\n");
  const Outcome reported = RunWith({"--import", "wide.rtttl", "-o", "wide.txt"});
  EXPECT_EQ(reported.status, 0);
  // At 100 a quarter lasts 0.6 s, taken as 0.5 s; c8 (key 108) and c1 (key 24) lie beyond C5 and C0.
  EXPECT_EQ(ReadFile(work_ / "wide.txt"), "L8,C5,A2,C0\n");
  EXPECT_EQ(reported.err,
            "tonerender: wide.rtttl: note 1 (key 108, at 0.000 s) moves down 1 octave to C5.\n"
            "tonerender: wide.rtttl: note 1 (key 108, at 0.000 s) lasts 0.500 s for 0.600 s.\n"
            "tonerender: wide.rtttl: note 2 (key 69, A2, at 0.600 s) lasts 0.500 s for 0.600 s.\n"
            "tonerender: wide.rtttl: note 3 (key 24, at 1.200 s) moves up 1 octave to C0.\n"
            "tonerender: wide.rtttl: note 3 (key 24, at 1.200 s) lasts 0.500 s for 0.600 s.\n");

  const Outcome quiet = RunWith({"--import", "wide.rtttl", "--quiet"}, true);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(
      quiet.err,
      "tonerender: wide.rtttl: 3 notes imported: 3 durations rounded, 2 notes moved by octaves, 0 events "
      "dropped.\n");
}

TEST_F(E2eBridge, ImportedMidiRendersLikeItsScore) {
  WriteScore("T3,L8,C2,E2,G2,L2,C3,P");
  ASSERT_TRUE(Succeeded(RunWith({"-o", "tune.mid", "notes.txt"})));
  ASSERT_TRUE(Succeeded(RunWith({"--import", "tune.mid", "-o", "again.txt"})));
  ASSERT_TRUE(Succeeded(RunWith({"-o", "a.wav", "notes.txt"})));
  ASSERT_TRUE(Succeeded(RunWith({"-o", "b.wav", "again.txt"})));
  EXPECT_TRUE(ReadFile(work_ / "a.wav") == ReadFile(work_ / "b.wav"));
}

TEST_F(E2eBridge, BadInputIsOneLineAndWritesNothing) {
  WriteFile(work_ / "cut.mid", std::string("MThd\0\0\0\6\0\0\0\1\1\xE0MTrk\0\0\0\x20\0", 23));
  WriteFile(work_ / "bad.rtttl", "name;d=4:c\n");
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"--import", "cut.mid", "-o", "out.txt"},
       "tonerender: cut.mid: byte 18: a chunk length of 32 bytes runs past the end of the file\n"},
      {{"--import", "bad.rtttl", "-o", "out.txt"},
       "tonerender: bad.rtttl: column 11: no ':' after the defaults\n"},
      {{"--import", "cut.mid", "--from=rtttl", "-o", "out.txt"},
       "tonerender: cut.mid: column 24: no ':' after the name\n"},
      {{"--import", "cut.mid", "--track=2", "-o", "out.txt"},
       "tonerender: cut.mid: byte 18: a chunk length of 32 bytes runs past the end of the file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args[1]);
    const Outcome outcome = RunWith(c.args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_FALSE(fs::exists(work_ / "out.txt"));
  }
}

TEST_F(E2eBridge, WrongCommandLinesAreRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--format=wave", "notes.txt"},
       "invalid argument 'wave' for '--format' (wav, flac, ogg, opus, mp3, aiff, midi)"},
      {{"--import", "a.mid", "notes.txt"}, "--import takes no SCORE: extra operand 'notes.txt'"},
      {{"--import", "a.mid", "--format=midi"}, "--import writes a score: it takes no --format"},
      {{"--import", "a.mid", "--explain"}, "--explain and --import do not go together"},
      {{"--import", "a.wav"}, "cannot tell what 'a.wav' holds: give --from=midi or --from=rtttl"},
      {{"--import", "-"}, "cannot tell what '-' holds: give --from=midi or --from=rtttl"},
      {{"--import", "a.rtttl", "--track=1"}, "--track and --channel are for a MIDI file"},
      {{"--import", "a.mid", "--channel=17"}, "invalid argument '17' for '--channel' (1 to 16)"},
      {{"--import", "a.mid", "--track=0"}, "invalid argument '0' for '--track' (1 or more)"},
      {{"--from=midi", "notes.txt"}, "--from, --track and --channel are for --import"},
      {{"--track=1", "notes.txt"}, "--from, --track and --channel are for --import"},
      {{"--explain", "--format=midi", "notes.txt"}, "--explain writes no MIDI file"},
      {{"--f=midi", "notes.txt"}, "option '--f' is ambiguous"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome outcome = RunWith(c.args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, std::string("tonerender: ") + c.message + "\nTry 'tonerender --help'.\n");
  }
}

}  // namespace
}  // namespace tonerender::e2e
