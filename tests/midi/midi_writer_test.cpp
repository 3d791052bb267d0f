#include "midi/midi_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/sha256.h"

namespace tonerender {
namespace {

std::vector<std::uint8_t> Midi(TextView score) {
  const std::optional<std::vector<std::uint8_t>> file = MidiFromScore(score);
  EXPECT_TRUE(file.has_value());
  return file.value_or(std::vector<std::uint8_t>{});
}

// The header chunk and the track chunk's header around `events`.
std::vector<std::uint8_t> FileOf(const std::vector<std::uint8_t>& events) {
  std::vector<std::uint8_t> file = {
      'M', 'T',  'h',  'd', 0,   0,   0,   6, 0, 0, 0,
      1,   0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, static_cast<std::uint8_t>(events.size())};
  file.insert(file.end(), events.begin(), events.end());
  return file;
}

TEST(MidiWriter, WritesTemposNotesAndRestsExactlyInTicks) {
  struct Case {
    const char16_t* score;
    std::vector<std::uint8_t> events;
  };
  const Case cases[] = {
      // Nothing but the tempo of the start and the end.
      {u"", {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0xFF, 0x2F, 0x00}},
      // A2 is key 69; a whole note at T1 is 1920 ticks (0x8F 0x00).
      {u"A2", {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0x90, 69,
               100,  0x8F, 0x00, 0x80, 69,   64,   0x00, 0xFF, 0x2F, 0x00}},
      // T2 at the start replaces the first tempo (500000 us); a quarter, 480
      // ticks (0x83 0x60); the rest P, then C0 (key 36) a sixteenth, 120 ticks.
      {u"T2,L4,P,L16,C0", {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x83, 0x60, 0x90,
                           36,   100,  0x78, 0x80, 36,   64,   0x00, 0xFF, 0x2F, 0x00}},
      // A tempo after a note stands where it is: T3 (250000 us) after the
      // whole note of C5 (key 96); a trailing rest moves the end.
      {u"C5,T3,P", {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0x90, 96,   100,  0x8F, 0x00, 0x80,
                    96,   64,   0x00, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90, 0x8F, 0x00, 0xFF, 0x2F, 0x00}},
      // Zero-duration notes ("L" sets 0) and tokens that mean nothing are no events.
      {u"L,A2,e2,T,B1,T1,L2,,Cs2", {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0x90, 61,
                                    100,  0x87, 0x40, 0x80, 61,   64,   0x00, 0xFF, 0x2F, 0x00}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    EXPECT_EQ(Midi(cases[i].score), FileOf(cases[i].events));
  }
}

std::string ExampleScore(const std::string& name) {
  std::ifstream in(std::filesystem::path(TONERENDER_TEST_DATA) / ".." / "examples" / name / "notes.txt");
  std::string line;
  std::getline(in, line);
  EXPECT_FALSE(line.empty()) << name;
  return line;
}

// The examples' files, byte for byte: the digests pin the bytes on every
// platform (tests/midi/check_midi_readers.py checks what they say).
TEST(MidiWriter, ExamplesHaveTheirDigests) {
  const std::pair<const char*, const char*> examples[] = {
      {"au-clair-de-la-lune", "d8d9d256de3b811359d74410fcb88beac4c5a09cfe223e2c4e421712b1bbf83e"},
      {"frere-jacques", "440c7cd7e6f035eca7d7e0dc085be144d1e4a81ed304c9aba89981c6878bfb86"},
      {"ode-to-joy", "f4e08948a895787bba0b0999c6136c44b33c0e805595fc712d38d95d41421d1b"},
      {"twinkle-twinkle", "a60add82e0f658445d75bd787a6cc7104eceddaeb858fb0e609e6e87d199070c"},
  };
  for (const auto& [name, digest] : examples) {
    const std::string score = ExampleScore(name);
    const std::vector<std::uint8_t> file = Midi(Text(score.begin(), score.end()));
    EXPECT_EQ(Sha256Hex(file), digest) << name;
  }
}

}  // namespace
}  // namespace tonerender
