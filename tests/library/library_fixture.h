#pragma once
// The library's renderings next to the program's: the WAV and MIDI files the
// built program writes for a score, read back as bytes; and a child process
// with little memory, for the paths that run out of it.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/e2e_fixture.h"

namespace tonerender::library_test {

// Scores whose renderings must equal the program's file byte for byte.
struct ScoreCase {
  const char* name;
  std::string_view score;
};

inline const std::vector<ScoreCase>& ScoreCases() {
  using namespace std::string_view_literals;
  static const std::vector<ScoreCase> cases = {
      {"typical", TypicalScore},
      {"byte_order_mark",
       "\xEF\xBB\xBF"
       "A2,T3,L8,A2,C5"sv},  // the mark sticks to "A2", which says nothing
      {"multi_byte_character", "T3,L4,C2,\xC3\xA9,E2,\xE2\x82\xAC,G2"sv},
      {"second_line_ignored", "T3,L8,C3\r\nT1,L1,C0,C0,C0\n"sv},
      {"empty_fields", ",,T3,,L16,,A2,,"sv},
      {"zero_duration_piece", "T3,L4,C2,T,C2,L4,C2,T2,4,C2,16,D2"sv},
      {"nul_ends_the_line", "T3,L8,A2\0B2,C3"sv},
      {"empty", ""sv},
  };
  return cases;
}

// The file the program writes for `score` in a directory of its own.
inline std::vector<std::uint8_t> ProgramWav(std::string_view score) {
  const std::string bytes = e2e::RenderInFreshDirectories(score);
  return {bytes.begin(), bytes.end()};
}

// The file the program writes for `score` with `-o OUTPUT` and `options`
// before it; with OUTPUT "-", what it writes to standard output. Quiet:
// a score with fields that do nothing is rendered without a word.
inline std::vector<std::uint8_t> ProgramOutput(std::string_view score, const std::string& output,
                                               std::vector<std::string> options = {}) {
  TempDir work;
  e2e::WriteFile(work / "notes.txt", score);
  options.insert(options.end(), {"-q", "-o", output, "notes.txt"});
  const e2e::Outcome outcome = e2e::Spawn(e2e::Launch{
      .program = TONERENDER_BINARY, .cwd = work.path(), .args = options, .stdout_to_pipe = output == "-"});
  EXPECT_TRUE(e2e::Succeeded(outcome)) << outcome;
  const std::string bytes = output == "-" ? outcome.out : e2e::ReadFile(work.path() / output);
  return {bytes.begin(), bytes.end()};
}

// The MIDI file the program writes for `score` with `-o tune.mid`.
inline std::vector<std::uint8_t> ProgramMidi(std::string_view score) {
  return ProgramOutput(score, "tune.mid");
}

// Runs `body` in a child process, so that whatever it does to its process
// (an abort, say) is the child's; returns the child's exit status, or 128
// plus the signal that ended it.
template <typename Body>
inline int InChild(const Body& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `body` in a child process whose address space is limited to what it
// uses now plus `headroom` bytes; returns the child's exit status.
template <typename Body>
inline int InLimitedChild(std::uint64_t headroom, const Body& body) {
  return InChild([&] {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    const auto limit =
        static_cast<rlim_t>(pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + headroom);
    const rlimit bounds{limit, limit};
    if (!statm || ::setrlimit(RLIMIT_AS, &bounds) != 0) return 100;
    return body();
  });
}

}  // namespace tonerender::library_test
