// Reading the arguments: what the end-to-end table leaves out, and where
// the WAV file goes beside a score.

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/run_command.h"

namespace tonerender {
namespace {

std::variant<CommandLine, UsageError> Read(const std::vector<const char*>& args) {
  return ReadCommandLine(std::span<const char* const>(args.data(), args.size()));
}

// The arguments as a trace shows them, each in brackets.
std::string Shown(const std::vector<const char*>& args) {
  std::string shown;
  for (const char* arg : args) shown += std::string(" [") + arg + "]";
  return shown;
}

TEST(CommandLineTest, OptionsAndOperandsInAnyOrder) {
  const struct {
    std::vector<const char*> args;
    Action action;
    ExplainFormat format;
    std::optional<std::string> score;
    std::optional<std::string> output;
  } cases[] = {
      {{}, Action::Render, ExplainFormat::Text, std::nullopt, std::nullopt},
      {{"--"}, Action::Render, ExplainFormat::Text, std::nullopt, std::nullopt},
      {{"--", "-"}, Action::Render, ExplainFormat::Text, "-", std::nullopt},
      {{"--", "--help"}, Action::Render, ExplainFormat::Text, "--help", std::nullopt},
      {{"tune.txt", "-o", "-"}, Action::Render, ExplainFormat::Text, "tune.txt", "-"},
      {{"-o", "--", "tune.txt"}, Action::Render, ExplainFormat::Text, "tune.txt", "--"},
      {{"--output", "-x.wav", "a"}, Action::Render, ExplainFormat::Text, "a", "-x.wav"},
      {{"--output=", "a"}, Action::Render, ExplainFormat::Text, "a", ""},
      {{"--ex", "a"}, Action::Explain, ExplainFormat::Text, "a", std::nullopt},
      {{"--explain=text"}, Action::Explain, ExplainFormat::Text, std::nullopt, std::nullopt},
      {{"--explain=json", "-"}, Action::Explain, ExplainFormat::Json, "-", std::nullopt},
      {{"--explain", "json"}, Action::Explain, ExplainFormat::Text, "json", std::nullopt},
      {{"--lsp"}, Action::Lsp, ExplainFormat::Text, std::nullopt, std::nullopt},
      {{"--l"}, Action::Lsp, ExplainFormat::Text, std::nullopt, std::nullopt},
      {{"-Vh"}, Action::Version, ExplainFormat::Text, std::nullopt, std::nullopt},
      {{"-hV"}, Action::Help, ExplainFormat::Text, std::nullopt, std::nullopt},
      {{"a", "b", "--vers"}, Action::Version, ExplainFormat::Text, std::nullopt, std::nullopt},
      {{"-oout.wav", "tune.txt"}, Action::Render, ExplainFormat::Text, "tune.txt", "out.wav"},
      {{"tune.txt", "--output=out.wav"}, Action::Render, ExplainFormat::Text, "tune.txt", "out.wav"},
      {{"--out", "out.wav", "tune.txt"}, Action::Render, ExplainFormat::Text, "tune.txt", "out.wav"},
      {{"-h", "--bogus"}, Action::Help, ExplainFormat::Text, std::nullopt, std::nullopt},
      {{"-V", "-o", "x.wav"}, Action::Version, ExplainFormat::Text, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Shown(c.args));
    const auto read = Read(c.args);
    if (c.output && c.output->empty()) {
      ASSERT_TRUE(std::holds_alternative<UsageError>(read));
      EXPECT_EQ(std::get<UsageError>(read).message, "the output's name is empty");
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<CommandLine>(read)) << std::get<UsageError>(read).message;
    const CommandLine& line = std::get<CommandLine>(read);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.format, c.format);
    if (c.action == Action::Render || c.action == Action::Explain) {
      EXPECT_EQ(line.score, c.score);
      EXPECT_EQ(line.output, c.output);
    }
  }
}

// Each line after "tonerender: "; the program adds the pointer to --help and
// exits with status 2 (the end-to-end table runs a few of them).
TEST(CommandLineTest, UsageErrorsSayWhatIsWrong) {
  const struct {
    std::vector<const char*> args;
    const char* message;
  } cases[] = {
      {{"-x"}, "invalid option -- 'x'"},
      {{"tune.txt", "--output"}, "option '--output' requires an argument"},
      {{"-o", "a.wav", "-o", "b.wav", "tune.txt"}, "--output given twice"},
      {{"--explain", "-o", "x.wav", "tune.txt"}, "--explain writes no WAV file: it takes no --output"},
      {{"--explain=xml", "tune.txt"}, "invalid argument 'xml' for '--explain' (text or json)"},
      {{"--help=me"}, "option '--help' doesn't allow an argument"},
      {{""}, "the score's name is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Shown(c.args));
    const auto read = Read(c.args);
    ASSERT_TRUE(std::holds_alternative<UsageError>(read));
    EXPECT_EQ(std::get<UsageError>(read).message, c.message);
  }
}

TEST(CommandLineTest, TheWavFileGoesBesideTheScoreUnderItsName) {
  const struct {
    const char* score;
    const char* wav;
  } cases[] = {
      {"songs/tune.txt", "songs/tune.wav"},
      {"tune", "tune.wav"},
      {".tune", ".tune.wav"},
      {"a.b/tune", "a.b/tune.wav"},
      {"x.tar.gz", "x.tar.wav"},
      {"tune.", "tune.wav"},
      {"/abs/dir/.hidden.txt", "/abs/dir/.hidden.wav"},
      {"song.wav", "song.wav"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WavBesideScore(c.score), c.wav) << c.score;
  }
}

}  // namespace
}  // namespace tonerender
