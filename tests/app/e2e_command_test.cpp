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
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/e2e_fixture.h"

namespace tonerender::e2e {
namespace {

const std::string OlderOutput = "RIFF older output that must survive";

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// What a file holds after the run. The encoded formats are told by how they
// start; their contents are the decoders' to check (tests/formats).
enum class Holds { Nothing, TypicalWav, OlderOutput, TypicalScore, Flac, OggVorbis, OggOpus, Mp3, Aiff };

// The start of each encoded format: its first bytes, and further bytes that
// must follow within its first page (Ogg's codec header).
bool StartsAs(const std::string& bytes, Holds format) {
  const auto within = [&](std::string_view what) {
    return bytes.substr(0, 64).find(what) != std::string::npos;
  };
  switch (format) {
    case Holds::Flac:
      return bytes.starts_with("fLaC");
    case Holds::OggVorbis:
      return bytes.starts_with("OggS") && within("\x01vorbis");
    case Holds::OggOpus:
      return bytes.starts_with("OggS") && within("OpusHead");
    case Holds::Mp3:
      return bytes.starts_with("\xFF\xFB");  // an MPEG-1 Layer III frame's sync
    case Holds::Aiff:
      return bytes.starts_with("FORM") && bytes.substr(8, 4) == "AIFF";
    default:
      return false;
  }
}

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
  // The first line of standard output; "WAV" for the typical WAV file, "FLAC"
  // for a FLAC stream.
  std::string out_line{};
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
     .out_line = "Usage: tonerender [OPTION]... [SCORE]...",
     .files = {{"bin/sound.wav", Holds::OlderOutput}}},
    {.name = "ShortHelp",
     .args = {"-h"},
     .older_output = true,
     .out_line = "Usage: tonerender [OPTION]... [SCORE]..."},
    {.name = "Version", .args = {"--version"}, .older_output = true, .out_line = "VERSION"},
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
    {.name = "MissingValue",
     .args = {"tune.txt", "-o"},
     .older_output = true,
     .status = 2,
     .err_line = "tonerender: option requires an argument -- 'o'"},
    {.name = "SecondScoreRendersToo",
     .args = {"tune.txt", "notes.txt"},
     .older_output = true,
     .files = {{"work/tune.wav", Holds::TypicalWav},
               {"work/notes.wav", Holds::TypicalWav},
               {"bin/sound.wav", Holds::OlderOutput}}},
    {.name = "FormatByExtension",
     .args = {"-o", "tune.flac", "tune.txt"},
     .files = {{"work/tune.flac", Holds::Flac}, {"work/tune.wav", Holds::Nothing}}},
    {.name = "ExtensionInAnyCase",
     .args = {"-o", "TUNE.Ogg", "tune.txt"},
     .files = {{"work/TUNE.Ogg", Holds::OggVorbis}}},
    {.name = "OpusByExtension",
     .args = {"-o", "a.opus", "tune.txt"},
     .files = {{"work/a.opus", Holds::OggOpus}}},
    {.name = "Mp3ByExtension", .args = {"-o", "a.mp3", "tune.txt"}, .files = {{"work/a.mp3", Holds::Mp3}}},
    {.name = "AifIsAiff", .args = {"-o", "a.aif", "tune.txt"}, .files = {{"work/a.aif", Holds::Aiff}}},
    {.name = "OtherExtensionsStayWav",
     .args = {"-o", "a.snd", "tune.txt"},
     .files = {{"work/a.snd", Holds::TypicalWav}}},
    {.name = "FormatOverTheName",
     .args = {"--format=aiff", "-o", "out.wav", "tune.txt"},
     .files = {{"work/out.wav", Holds::Aiff}}},
    {.name = "FormatOverARefusedName",
     .args = {"--format", "flac", "-o", "out.m4a", "tune.txt"},
     .files = {{"work/out.m4a", Holds::Flac}}},
    {.name = "FormatBesideTheScore",
     .args = {"--form=mp3", "songs/tune.txt"},
     .files = {{"work/songs/tune.mp3", Holds::Mp3}}},
    {.name = "FormatToStandardOutput", .args = {"-o", "-", "--format=flac", "tune.txt"}, .out_line = "FLAC"},
    {.name = "FormatFromStandardInput",
     .args = {"--format=flac", "-"},
     .score_on_stdin = true,
     .out_line = "FLAC"},
    {.name = "RefusedExtension",
     .args = {"-o", "tune.m4a", "tune.txt"},
     .older_output = true,
     .status = 2,
     .err_line =
         "tonerender: 'tune.m4a': the .m4a format is not written (formats: wav, flac, ogg, opus, mp3, aiff)",
     .files = {{"work/tune.m4a", Holds::Nothing}}},
    {.name = "RefusedExtensionInAnyCase",
     .args = {"-o", "x.WMA"},
     .status = 2,
     .err_line =
         "tonerender: 'x.WMA': the .wma format is not written (formats: wav, flac, ogg, opus, mp3, aiff)"},
    {.name = "UnknownFormat",
     .args = {"--format=wave", "tune.txt"},
     .status = 2,
     .err_line =
         "tonerender: invalid argument 'wave' for '--format' (wav, flac, ogg, opus, mp3, aiff, midi)"},
    {.name = "LspWithScore",
     .args = {"--lsp", "tune.txt"},
     .older_output = true,
     .status = 2,
     .err_line = "tonerender: --lsp reads its documents from the editor: it takes no SCORE and no --output"},
    {.name = "LspTakesNoValue",
     .args = {"--lsp=stdio"},
     .older_output = true,
     .status = 2,
     .err_line = "tonerender: option '--lsp' doesn't allow an argument"},
    {.name = "MissingFormat",
     .args = {"tune.txt", "--format"},
     .status = 2,
     .err_line = "tonerender: option '--format' requires an argument"},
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
    {.name = "SecondFormat",
     .args = {"--format=flac", "--format=flac", "tune.txt"},
     .status = 2,
     .err_line = "tonerender: --format given twice"},
    {.name = "ExplainWithFormat",
     .args = {"--explain", "--format=flac", "tune.txt"},
     .status = 2,
     .err_line = "tonerender: --explain writes no sound file: it takes no --format"},
    {.name = "AiffToAPipeRefused",
     .args = {"-o", "-", "--format=aiff", "tune.txt"},
     .status = 1,
     .err_line =
         "tonerender: standard output: cannot take an AIFF file, which needs an output that can seek"},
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
    // --watch refused before anything is watched: a run that is not refused
    // would wait for saves and never end.
    {.name = "WatchWithoutScore",
     .args = {"--watch"},
     .status = 2,
     .err_line = "tonerender: --watch needs the SCORE file to watch"},
    {.name = "WatchStandardInput",
     .args = {"--watch", "-"},
     .status = 2,
     .err_line = "tonerender: --watch watches a file: SCORE cannot be standard input"},
    {.name = "WatchIntoStandardOutput",
     .args = {"--watch", "-o", "-", "tune.txt"},
     .status = 2,
     .err_line = "tonerender: --watch writes a file on every save: its output cannot be standard output"},
    {.name = "WatchAndExplain",
     .args = {"tune.txt", "--explain", "--watch"},
     .status = 2,
     .err_line = "tonerender: --explain renders nothing: it takes no --watch"},
    {.name = "WatchTakesNoValue",
     .args = {"--watch=yes", "tune.txt"},
     .status = 2,
     .err_line = "tonerender: option '--watch' doesn't allow an argument"},
    {.name = "WatchOutputIsTheScore",
     .args = {"--watch", "-o", "tune.txt", "tune.txt"},
     .status = 1,
     .err_line = "tonerender: tune.txt: is the score itself: choose another output with -o",
     .files = {{"work/tune.txt", Holds::TypicalScore}}},
    {.name = "WatchInADirectoryThatIsNot",
     .args = {"--watch", "nowhere/tune.txt"},
     .status = 1,
     .err_line = "tonerender: nowhere: No such file or directory"},
};

using Entries = std::map<std::string, std::string>;

// What a case's run gave: its outcome, with what reached the terminal as its
// standard output, and what the FIFO's reader read.
struct CaseRun {
  Outcome outcome;
  std::string from_fifo;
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

// What a terminal's other end shows, read without waiting.
std::string ReadTerminal(int peer) {
  ::fcntl(peer, F_SETFL, O_NONBLOCK);
  char buffer[4096];
  const ssize_t got = ::read(peer, buffer, sizeof buffer);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

class E2eCommand : public ProgramFixture, public ::testing::WithParamInterface<CommandCase> {
 protected:
  fs::path Where(const std::string& where) const {
    if (where.starts_with("bin/")) return bin_.path() / where.substr(4);
    return work_.path() / where.substr(5);
  }
  // The FIFO of a case: bin/sound.wav for the call without arguments.
  fs::path Fifo(const CommandCase& c) const { return c.args.empty() ? output() : work_ / "fifo"; }

  // The typical score as notes.txt, tune.txt, tune and songs/tune.txt; the
  // older output, the FIFO and standard input's file as the case says.
  void Arrange(const CommandCase& c) {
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
  }

  // The case's command line, its standard output a pipe or a terminal, its
  // FIFO read as the case says.
  CaseRun Run(const CommandCase& c) {
    Launch launch = Plain();
    launch.args = c.args;
    if (c.score_on_stdin) launch.stdin_file = work_ / "stdin.txt";
    int terminal = -1;
    int terminal_peer = -1;
    if (c.stdout_terminal) {
      if (::openpty(&terminal_peer, &terminal, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("cannot open a pseudo-terminal");
      launch.stdout_fd = terminal;
    } else {
      launch.stdout_to_pipe = true;
    }
    const Running running = Start(launch);
    if (terminal >= 0) ::close(terminal);
    CaseRun run;
    if (c.fifo != FifoReader::None) run.from_fifo = ReadFifo(Fifo(c), c.fifo, running.pid);
    run.outcome = Wait(running);
    if (terminal_peer >= 0) {
      run.outcome.out = ReadTerminal(terminal_peer);
      ::close(terminal_peer);
    }
    return run;
  }
};

void ExpectStatus(const CommandCase& c, const Outcome& outcome) {
  EXPECT_EQ(outcome.exited, !c.by_signal) << outcome;
  EXPECT_EQ(outcome.status, c.status) << outcome;
}

// Standard output: the WAV file, a version line or the first line the case
// names; on a terminal, nothing of a WAV file (a refused run shows nothing,
// --explain its table).
void ExpectStandardOutput(const CommandCase& c, const std::string& out, const std::string& wav) {
  if (c.stdout_terminal) {
    EXPECT_EQ(out.substr(0, 5), c.status == 0 ? "field" : "") << out;
  } else if (c.out_line == "WAV") {
    EXPECT_TRUE(out == wav) << "standard output: " << out.size() << " bytes";
  } else if (c.out_line == "FLAC") {
    EXPECT_TRUE(StartsAs(out, Holds::Flac)) << "standard output: " << out.size() << " bytes";
  } else if (c.out_line == "VERSION") {
    EXPECT_TRUE(out.starts_with("tonerender ")) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1);
  } else {
    EXPECT_EQ(FirstLine(out), c.out_line);
  }
}

// Standard error: the case's one line, followed by the pointer to --help for
// a usage error (status 2).
void ExpectStandardError(const CommandCase& c, const std::string& err) {
  EXPECT_EQ(FirstLine(err), c.err_line);
  if (c.status == 2) {
    EXPECT_EQ(err, c.err_line + "\n" + TryHelp + "\n");
  } else if (!c.err_line.empty()) {
    EXPECT_EQ(err, c.err_line + "\n");
  }
}

// What the FIFO's reader read: the file, or its first 100 bytes.
void ExpectFromFifo(const CommandCase& c, const std::string& from_fifo, const std::string& wav) {
  if (c.fifo == FifoReader::QuitsEarly) {
    EXPECT_EQ(from_fifo, wav.substr(0, 100));
  } else if (c.fifo != FifoReader::None) {
    EXPECT_TRUE(from_fifo == wav) << "from the FIFO: " << from_fifo.size() << " bytes";
  }
}

// A file the case names holds what it says.
void ExpectHolds(const fs::path& path, Holds holds, const std::string& wav) {
  switch (holds) {
    case Holds::Nothing:
      EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
      break;
    case Holds::TypicalWav:
      EXPECT_TRUE(ReadFile(path) == wav);
      break;
    case Holds::OlderOutput:
      EXPECT_EQ(ReadFile(path), OlderOutput);
      break;
    case Holds::TypicalScore:
      EXPECT_EQ(ReadFile(path), TypicalScore);
      break;
    case Holds::Flac:
    case Holds::OggVorbis:
    case Holds::OggOpus:
    case Holds::Mp3:
    case Holds::Aiff:
      EXPECT_TRUE(StartsAs(ReadFile(path), holds));
      break;
  }
}

// A directory's entries before and after the run, the files the case names
// at its top level left out of both: they must be the same.
void ExpectOthersUnchanged(const CommandCase& c, const char* prefix, Entries before, Entries after) {
  for (const FileExpectation& file : c.files) {
    if (!file.where.starts_with(prefix)) continue;
    const std::string name = file.where.substr(std::string_view(prefix).size());
    before.erase(name);  // a name inside a directory is in neither
    after.erase(name);
  }
  EXPECT_EQ(after, before) << "in " << prefix;
}

TEST_P(E2eCommand, ReadsWritesAndPrintsAsTheCommandLineSays) {
  const CommandCase& c = GetParam();
  const std::string typical_wav = FreshRender(TypicalScore);
  ASSERT_NO_FATAL_FAILURE(Arrange(c));
  const Entries bin_before = Snapshot(bin_.path());
  const Entries work_before = Snapshot(work_.path());

  const CaseRun run = Run(c);

  ExpectStatus(c, run.outcome);
  ExpectStandardOutput(c, run.outcome.out, typical_wav);
  ExpectStandardError(c, run.outcome.err);
  ExpectFromFifo(c, run.from_fifo, typical_wav);
  for (const FileExpectation& file : c.files) {
    SCOPED_TRACE(file.where);
    ExpectHolds(Where(file.where), file.holds, typical_wav);
  }
  ExpectOthersUnchanged(c, "bin/", bin_before, Snapshot(bin_.path()));
  ExpectOthersUnchanged(c, "work/", work_before, Snapshot(work_.path()));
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

// Help and version text that cannot reach standard output fail the run with
// the one line that every other failure prints.
TEST_F(E2eTerminal, HelpAndVersionToAFullOutputSayWhy) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    Launch launch = Plain();
    launch.args = {option};
    launch.stdout_fd = full;
    const Outcome outcome = Spawn(launch);
    EXPECT_TRUE(outcome.exited && outcome.status == 1) << outcome;
    EXPECT_EQ(outcome.err, "tonerender: standard output: No space left on device\n");
  }
  ::close(full);
}

// The output is the score itself, however either is spelled: the run is
// refused with one line before anything is read, and the score stays. The
// call without arguments refuses the same.
TEST_F(E2eTerminal, TheScoreIsNeverItsOwnOutput) {
  enum class Spelling { Argument, StandardInput, StandardOutput };
  enum class Output { Named, Link, HardLink };
  const struct {
    const char* name;
    std::vector<std::string> args;  // empty: the call without arguments
    Spelling score;
    Output output;
    std::string refused;  // the name in the message, BIN for the program's directory
  } cases[] = {
      {"standard input named as the output",
       {"-", "-o", "notes.txt"},
       Spelling::StandardInput,
       Output::Named,
       "notes.txt"},
      {"standard output open on the score",
       {"-o", "-", "notes.txt"},
       Spelling::StandardOutput,
       Output::Named,
       "standard output"},
      {"a link to the score", {"-o", "link.wav", "notes.txt"}, Spelling::Argument, Output::Link, "link.wav"},
      {"a hard link to the score",
       {"-o", "link.wav", "notes.txt"},
       Spelling::Argument,
       Output::HardLink,
       "link.wav"},
      {"without arguments, a link", {}, Spelling::Argument, Output::Link, "BIN/sound.wav"},
      {"without arguments, a hard link", {}, Spelling::Argument, Output::HardLink, "BIN/sound.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(work_ / "link.wav");
    fs::remove(output());
    WriteScore(TypicalScore);
    const fs::path link = c.args.empty() ? output() : work_ / "link.wav";
    if (c.output == Output::Link) fs::create_symlink(score(), link);
    if (c.output == Output::HardLink) fs::create_hard_link(score(), link);
    Launch launch = Plain();
    launch.args = c.args;
    if (c.score == Spelling::StandardInput) launch.stdin_file = score();
    const int score_fd = ::open(score().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(score_fd, 0);
    if (c.score == Spelling::StandardOutput) launch.stdout_fd = score_fd;
    const Outcome outcome = Spawn(launch);
    ::close(score_fd);
    std::string name = c.refused;
    if (name.starts_with("BIN")) name.replace(0, 3, bin_.path().string());
    EXPECT_TRUE(outcome.exited && outcome.status == 1) << outcome;
    EXPECT_EQ(outcome.err, "tonerender: " + name + ": is the score itself: choose another output with -o\n");
    EXPECT_EQ(ReadFile(score()), TypicalScore);
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLines, E2eCommand, ::testing::ValuesIn(CommandCases),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tonerender::e2e
