// The program with arguments, as a process: which files each command line
// reads and writes, what it prints, and its status; the stream outputs (a
// pipe, a FIFO, a terminal) and --explain as scripts read it.

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/e2e_fixture.h"

namespace tonerender::e2e {
namespace {

const std::string OlderOutput = "RIFF older output that must survive";

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// What a file holds after the run.
enum class Holds { Nothing, TypicalWav, OlderOutput, TypicalScore };

struct FileExpectation {
  std::string where;  // "bin/NAME" beside the program, or "work/NAME" in the working directory
  Holds holds;
};

// How the output FIFO "work/fifo" is read, when a case has one.
enum class FifoReader {
  None,        // no FIFO
  Late,        // the reader opens only once the program has waited a while
  QuitsEarly,  // the reader takes 100 bytes and goes away
  ReadsAll,    // the reader reads to the end
};

// Every member has a default (`{}` for those without one of their own, which
// also keeps -Wmissing-field-initializers quiet), so a case names only the
// fields it sets.
struct CommandCase {
  const char* name;
  std::vector<std::string> args{};
  bool score_on_stdin = false;   // TypicalScore as standard input
  bool stdout_terminal = false;  // standard output on a pseudo-terminal
  FifoReader fifo = FifoReader::None;
  bool older_output = false;  // an older bin/sound.wav stands before the run
  int status = 0;             // the exit status, or with `by_signal` the signal
  bool by_signal = false;
  std::string out_line{};                // the first line of standard output; "WAV" for the typical WAV file
  std::string err_line{};                // the first line of standard error
  std::vector<FileExpectation> files{};  // every other entry of both directories must be as before

  friend void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }
};

const std::string TryHelp = "Try 'tonerender --help'.";

const CommandCase CommandCases[] = {
    {.name = "NoArgumentsIsTheProgramAsEver", .files = {{"bin/sound.wav", Holds::TypicalWav}}},
    // A lone "--" names nothing either: the same run, the same refusals (none).
    {.name = "LoneDoubleDashIsTheProgramAsEver",
     .args = {"--"},
     .files = {{"bin/sound.wav", Holds::TypicalWav}}},
    {.name = "ScoreWritesBesideTheScore",
     .args = {"tune.txt"},
     .files = {{"work/tune.wav", Holds::TypicalWav}, {"bin/sound.wav", Holds::Nothing}}},
    {.name = "ScoreInADirectory",
     .args = {"songs/tune.txt"},
     .files = {{"work/songs/tune.wav", Holds::TypicalWav}, {"work/tune.wav", Holds::Nothing}}},
    {.name = "ScoreWithoutExtension", .args = {"tune"}, .files = {{"work/tune.wav", Holds::TypicalWav}}},
    {.name = "ShortOutput",
     .args = {"-o", "out.wav", "tune.txt"},
     .files = {{"work/out.wav", Holds::TypicalWav}, {"work/tune.wav", Holds::Nothing}}},
    {.name = "ShortOutputJoined",
     .args = {"-oout.wav", "tune.txt"},
     .files = {{"work/out.wav", Holds::TypicalWav}}},
    {.name = "LongOutputWithEquals",
     .args = {"tune.txt", "--output=out.wav"},
     .files = {{"work/out.wav", Holds::TypicalWav}}},
    {.name = "LongOutputAbbreviated",
     .args = {"--out", "out.wav", "tune.txt"},
     .files = {{"work/out.wav", Holds::TypicalWav}}},
    {.name = "OutputWithoutScoreReadsNotesTxt",
     .args = {"-o", "out.wav"},
     .older_output = true,
     .files = {{"work/out.wav", Holds::TypicalWav}, {"bin/sound.wav", Holds::OlderOutput}}},
    {.name = "DoubleDashEndsOptions",
     .args = {"--", "-o"},
     .status = 1,
     .err_line = "tonerender: -o: No such file or directory"},
    {.name = "StandardInputToStandardOutput", .args = {"-"}, .score_on_stdin = true, .out_line = "WAV"},
    {.name = "DashForBothEnds", .args = {"-o", "-", "-"}, .score_on_stdin = true, .out_line = "WAV"},
    {.name = "ScoreToStandardOutput",
     .args = {"-o", "-", "tune.txt"},
     .older_output = true,
     .out_line = "WAV",
     .files = {{"bin/sound.wav", Holds::OlderOutput}}},
    {.name = "StandardInputToAFile",
     .args = {"-o", "out.wav", "-"},
     .score_on_stdin = true,
     .files = {{"work/out.wav", Holds::TypicalWav}}},
    {.name = "HelpTouchesNothing",
     .args = {"--help", "tune.txt"},
     .older_output = true,
     .out_line = "Usage: tonerender [OPTION]... [SCORE]",
     .files = {{"bin/sound.wav", Holds::OlderOutput}}},
    {.name = "ShortHelp",
     .args = {"-h"},
     .older_output = true,
     .out_line = "Usage: tonerender [OPTION]... [SCORE]"},
    {.name = "HelpWinsOverALaterError",
     .args = {"-h", "--bogus"},
     .out_line = "Usage: tonerender [OPTION]... [SCORE]"},
    {.name = "Version", .args = {"--version"}, .older_output = true, .out_line = "VERSION"},
    {.name = "ShortVersion", .args = {"-V", "-o", "x.wav"}, .out_line = "VERSION"},
    {.name = "Explain",
     .args = {"--explain", "tune.txt"},
     .older_output = true,
     .out_line = "field  token        kind           start s   length s  Hz         duration  remark"},
    {.name = "ExplainStandardInput",
     .args = {"--explain=json", "-"},
     .score_on_stdin = true,
     .out_line = "{\"fields\":["},
    {.name = "UnknownOption",
     .args = {"--bogus", "tune.txt"},
     .older_output = true,
     .status = 2,
     .err_line = "tonerender: unrecognized option '--bogus'"},
    {.name = "UnknownShortOption",
     .args = {"-x"},
     .older_output = true,
     .status = 2,
     .err_line = "tonerender: invalid option -- 'x'"},
    {.name = "MissingValue",
     .args = {"tune.txt", "-o"},
     .older_output = true,
     .status = 2,
     .err_line = "tonerender: option requires an argument -- 'o'"},
    {.name = "MissingLongValue",
     .args = {"tune.txt", "--output"},
     .older_output = true,
     .status = 2,
     .err_line = "tonerender: option '--output' requires an argument"},
    {.name = "SecondScore",
     .args = {"tune.txt", "notes.txt"},
     .older_output = true,
     .status = 2,
     .err_line = "tonerender: extra operand 'notes.txt'"},
    {.name = "SecondOutput",
     .args = {"-o", "a.wav", "-o", "b.wav", "tune.txt"},
     .older_output = true,
     .status = 2,
     .err_line = "tonerender: --output given twice"},
    {.name = "ExplainWithOutput",
     .args = {"--explain", "-o", "x.wav", "tune.txt"},
     .older_output = true,
     .status = 2,
     .err_line = "tonerender: --explain writes no WAV file: it takes no --output"},
    {.name = "ExplainUnknownFormat",
     .args = {"--explain=xml", "tune.txt"},
     .older_output = true,
     .status = 2,
     .err_line = "tonerender: invalid argument 'xml' for '--explain' (text or json)"},
    {.name = "HelpTakesNoValue",
     .args = {"--help=me"},
     .older_output = true,
     .status = 2,
     .err_line = "tonerender: option '--help' doesn't allow an argument"},
    {.name = "PlayTakesNoValue",
     .args = {"--play=yes", "tune.txt"},
     .older_output = true,
     .status = 2,
     .err_line = "tonerender: option '--play' doesn't allow an argument"},
    {.name = "DeviceWithoutPlay",
     .args = {"--device=rec", "tune.txt"},
     .older_output = true,
     .status = 2,
     .err_line = "tonerender: --device chooses where --play plays: give --play too"},
    {.name = "SecondDevice",
     .args = {"--play", "--device", "a", "--device=b", "tune.txt"},
     .older_output = true,
     .status = 2,
     .err_line = "tonerender: --device given twice"},
    {.name = "EmptyDeviceName",
     .args = {"--play", "--device=", "tune.txt"},
     .older_output = true,
     .status = 2,
     .err_line = "tonerender: the device's name is empty"},
    {.name = "ExplainWithPlay",
     .args = {"--explain", "--play", "tune.txt"},
     .older_output = true,
     .status = 2,
     .err_line = "tonerender: --explain plays nothing: it takes no --play"},
    {.name = "EmptyScoreName",
     .args = {""},
     .older_output = true,
     .status = 2,
     .err_line = "tonerender: the score's name is empty"},
    {.name = "EscapedInTheMessage",
     .args = {"--\x1b[31m"},
     .status = 2,
     .err_line = "tonerender: unrecognized option '--\\x1B[31m'"},
    {.name = "MissingScore",
     .args = {"missing.txt"},
     .status = 1,
     .err_line = "tonerender: missing.txt: No such file or directory",
     .files = {{"work/missing.wav", Holds::Nothing}}},
    {.name = "OutputIsTheScore",
     .args = {"-o", "tune.txt", "tune.txt"},
     .status = 1,
     .err_line = "tonerender: tune.txt: is the score itself: choose another output with -o",
     .files = {{"work/tune.txt", Holds::TypicalScore}}},
    {.name = "TerminalRefused",
     .args = {"-o", "-", "tune.txt"},
     .stdout_terminal = true,
     .status = 1,
     .err_line = "tonerender: standard output: is a terminal: a WAV file is not written there (use -o FILE "
                 "or a pipe)"},
    {.name = "TerminalRefusedForStandardInput",
     .args = {"-"},
     .score_on_stdin = true,
     .stdout_terminal = true,
     .status = 1,
     .err_line = "tonerender: standard output: is a terminal: a WAV file is not written there (use -o FILE "
                 "or a pipe)"},
    {.name = "ExplainOnATerminal", .args = {"--explain", "tune.txt"}, .stdout_terminal = true},
    {.name = "FifoWaitsForItsReader", .args = {"-o", "fifo", "tune.txt"}, .fifo = FifoReader::Late},
    {.name = "FifoReaderReadsAll", .args = {"-o", "fifo", "tune.txt"}, .fifo = FifoReader::ReadsAll},
    {.name = "FifoReaderQuits",
     .args = {"-o", "fifo", "tune.txt"},
     .fifo = FifoReader::QuitsEarly,
     .status = SIGPIPE,
     .by_signal = true},
    {.name = "FifoAsSoundWav", .fifo = FifoReader::ReadsAll},
};

class E2eCommand : public ProgramFixture, public ::testing::WithParamInterface<CommandCase> {
 protected:
  fs::path Where(const std::string& where) const {
    if (where.starts_with("bin/")) return bin_.path() / where.substr(4);
    return work_.path() / where.substr(5);
  }
  // The FIFO of a case: bin/sound.wav for the call without arguments.
  fs::path Fifo(const CommandCase& c) const { return c.args.empty() ? output() : work_ / "fifo"; }
};

// Reads the FIFO as the case says, while the program runs; returns what was read.
std::string ReadFifo(const fs::path& fifo, FifoReader reader, pid_t program) {
  if (reader == FifoReader::Late) {
    // The program waits in its open for a reader, as a shell's ">" does:
    // still running, and nothing finished.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    EXPECT_EQ(::waitpid(program, &status, WNOHANG), 0) << "the program did not wait for a reader";
  }
  const int fd = ::open(fifo.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open the FIFO");
  std::string bytes;
  char buffer[65536];
  const std::size_t limit = reader == FifoReader::QuitsEarly ? 100 : SIZE_MAX;
  while (bytes.size() < limit) {
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, limit - bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

TEST_P(E2eCommand, ReadsWritesAndPrintsAsTheCommandLineSays) {
  const CommandCase& c = GetParam();
  const std::string typical_wav = FreshRender(TypicalScore);
  WriteScore(TypicalScore);
  WriteFile(work_ / "tune.txt", TypicalScore);
  WriteFile(work_ / "tune", TypicalScore);
  fs::create_directory(work_ / "songs");
  WriteFile(work_ / "songs" / "tune.txt", TypicalScore);
  if (c.older_output) WriteFile(output(), OlderOutput);
  if (c.fifo != FifoReader::None) {
    ASSERT_EQ(::mkfifo(Fifo(c).c_str(), 0644), 0);
  }
  if (c.score_on_stdin) WriteFile(work_ / "stdin.txt", TypicalScore);
  const auto bin_before = Snapshot(bin_.path());
  const auto work_before = Snapshot(work_.path());

  Launch launch = Plain();
  launch.args = c.args;
  if (c.score_on_stdin) launch.stdin_file = work_ / "stdin.txt";
  int terminal = -1;
  int terminal_peer = -1;
  if (c.stdout_terminal) {
    ASSERT_EQ(::openpty(&terminal_peer, &terminal, nullptr, nullptr, nullptr), 0);
    launch.stdout_fd = terminal;
  } else {
    launch.stdout_to_pipe = true;
  }
  const Running running = Start(launch);
  if (terminal >= 0) ::close(terminal);
  std::string from_fifo;
  if (c.fifo != FifoReader::None) from_fifo = ReadFifo(Fifo(c), c.fifo, running.pid);
  Outcome outcome = Wait(running);
  if (terminal_peer >= 0) {
    // What reached the terminal: nothing of a WAV file.
    ::fcntl(terminal_peer, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    const ssize_t got = ::read(terminal_peer, buffer, sizeof buffer);
    if (got > 0) outcome.out.assign(buffer, static_cast<std::size_t>(got));
    ::close(terminal_peer);
  }

  EXPECT_EQ(outcome.exited, !c.by_signal) << outcome;
  EXPECT_EQ(outcome.status, c.status) << outcome;
  if (c.stdout_terminal) {
    // A refused run shows nothing there; --explain shows its table.
    EXPECT_EQ(outcome.out.substr(0, 5), c.status == 0 ? "field" : "") << outcome.out;
  } else if (c.out_line == "WAV") {
    EXPECT_TRUE(outcome.out == typical_wav) << "standard output: " << outcome.out.size() << " bytes";
  } else if (c.out_line == "VERSION") {
    EXPECT_TRUE(outcome.out.starts_with("tonerender ")) << outcome.out;
    EXPECT_EQ(outcome.out.find('\n'), outcome.out.size() - 1);
  } else {
    EXPECT_EQ(FirstLine(outcome.out), c.out_line);
  }
  EXPECT_EQ(FirstLine(outcome.err), c.err_line);
  if (c.status == 2) {
    EXPECT_EQ(outcome.err, c.err_line + "\n" + TryHelp + "\n");
  } else if (!c.err_line.empty()) {
    EXPECT_EQ(outcome.err, c.err_line + "\n");
  }

  if (c.fifo == FifoReader::QuitsEarly) {
    EXPECT_EQ(from_fifo, typical_wav.substr(0, 100));
  } else if (c.fifo != FifoReader::None) {
    EXPECT_TRUE(from_fifo == typical_wav) << "from the FIFO: " << from_fifo.size() << " bytes";
  }

  // The files the case names hold what it says; every other entry of both
  // directories is as it was.
  auto bin_after = Snapshot(bin_.path());
  auto work_after = Snapshot(work_.path());
  auto bin_unchanged = bin_before;
  auto work_unchanged = work_before;
  for (const FileExpectation& file : c.files) {
    SCOPED_TRACE(file.where);
    const fs::path path = Where(file.where);
    switch (file.holds) {
      case Holds::Nothing:
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        break;
      case Holds::TypicalWav:
        EXPECT_TRUE(ReadFile(path) == typical_wav);
        break;
      case Holds::OlderOutput:
        EXPECT_EQ(ReadFile(path), OlderOutput);
        break;
      case Holds::TypicalScore:
        EXPECT_EQ(ReadFile(path), TypicalScore);
        break;
    }
    const std::string top = file.where.substr(file.where.find('/') + 1);
    if (top.find('/') != std::string::npos) continue;  // inside a directory: not in the snapshots
    for (auto* entries : {&bin_after, &work_after, &bin_unchanged, &work_unchanged}) {
      if (file.where.starts_with("bin/") == (entries == &bin_after || entries == &bin_unchanged)) {
        entries->erase(top);
      }
    }
  }
  EXPECT_EQ(bin_after, bin_unchanged);
  EXPECT_EQ(work_after, work_unchanged);
}

// A terminal named as the output is refused as standard output is, before
// the score is read, and gets nothing written to it.
using E2eTerminal = ProgramFixture;

TEST_F(E2eTerminal, ANamedTerminalIsRefusedAsTheOutput) {
  int terminal_peer = -1;
  int terminal = -1;
  char name[256] = {};
  ASSERT_EQ(::openpty(&terminal_peer, &terminal, name, nullptr, nullptr), 0);
  WriteFile(work_ / "tune.txt", TypicalScore);
  const auto work_before = Snapshot(work_.path());
  Launch launch = Plain();
  launch.args = {"-o", name, "tune.txt"};
  const Outcome outcome = Spawn(launch);
  ::close(terminal);
  ::fcntl(terminal_peer, F_SETFL, O_NONBLOCK);
  char buffer[64];
  EXPECT_LT(::read(terminal_peer, buffer, sizeof buffer), 1) << "bytes reached the terminal";
  ::close(terminal_peer);
  EXPECT_TRUE(outcome.exited && outcome.status == 1) << outcome;
  EXPECT_EQ(outcome.err, std::string("tonerender: ") + name +
                             ": is a terminal: a WAV file is not written there (use -o FILE or a pipe)\n");
  EXPECT_EQ(Snapshot(work_.path()), work_before);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, E2eCommand, ::testing::ValuesIn(CommandCases),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tonerender::e2e
