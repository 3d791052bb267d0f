// RenderMidi and tonerender_render_midi against the file the program writes
// with -o FILE.mid, and the C function's refusals.

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "library/library_fixture.h"
#include "tonerender/tonerender.h"
#include "tonerender/tonerender_c.h"

namespace tonerender::library_test {
namespace {

std::string ExampleScore(const char* name) {
  std::ifstream in(std::filesystem::path(TONERENDER_EXAMPLES) / name / "notes.txt", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

std::vector<std::uint8_t> CMidi(std::string_view score) {
  unsigned char* midi = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(tonerender_render_midi(score.data(), score.size(), &midi, &size), 0);
  EXPECT_NE(midi, nullptr);
  std::vector<std::uint8_t> bytes(midi, midi + size);
  tonerender_free(midi);
  return bytes;
}

// The examples (whose files' digests tests/midi holds) and the scores whose
// first line, marks and NULs the WAV renderings are held to.
TEST(MidiTest, BothInterfacesGiveTheProgramsFile) {
  std::vector<std::pair<std::string, std::string>> scores;
  for (const char* name : {"au-clair-de-la-lune", "frere-jacques", "ode-to-joy", "twinkle-twinkle"}) {
    scores.emplace_back(name, ExampleScore(name));
  }
  for (const ScoreCase& score : ScoreCases()) scores.emplace_back(score.name, score.score);
  for (const auto& [name, score] : scores) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> expected = ProgramMidi(score);
    ASSERT_GE(expected.size(), 22u);
    EXPECT_EQ(RenderMidi(score), expected);
    EXPECT_EQ(CMidi(score), expected);
  }
  // A null score of size 0 is the empty score.
  unsigned char* midi = nullptr;
  std::size_t size = 0;
  ASSERT_EQ(tonerender_render_midi(nullptr, 0, &midi, &size), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(midi, midi + size), RenderMidi(""));
  tonerender_free(midi);
}

TEST(MidiTest, OutOfMemoryIsEnomemWithTheOutputsLeftAlone) {
  if (e2e::BuiltWithAddressSanitizer || e2e::BuiltWithThreadSanitizer)
    GTEST_SKIP() << "the sanitizers need more address space than the limit";
  // Forty million notes: 240 MB of decoded text and some 320 MB of events,
  // more than the headroom.
  std::string score = "L16";
  score.reserve(3 + 3 * 40'000'000);
  for (int i = 0; i < 40'000'000; ++i) score += ",C0";
  const std::uint64_t headroom = std::uint64_t{256} << 20;
  auto* const untouched = reinterpret_cast<unsigned char*>(&score);
  EXPECT_EQ(InLimitedChild(headroom,
                           [&] {
                             unsigned char* midi = untouched;
                             std::size_t size = 7;
                             const int status =
                                 tonerender_render_midi(score.data(), score.size(), &midi, &size);
                             return status == ENOMEM && midi == untouched && size == 7 ? 0 : 1;
                           }),
            0);
}

}  // namespace
}  // namespace tonerender::library_test
