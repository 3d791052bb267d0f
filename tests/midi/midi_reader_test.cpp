#include "midi/midi_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tonerender {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Header(unsigned format, unsigned tracks, unsigned division = 480) {
  return {'M',
          'T',
          'h',
          'd',
          0,
          0,
          0,
          6,
          0,
          static_cast<std::uint8_t>(format),
          0,
          static_cast<std::uint8_t>(tracks),
          static_cast<std::uint8_t>(division >> 8),
          static_cast<std::uint8_t>(division)};
}

// A track chunk around `events`, its length as given or the true one.
Bytes Track(const Bytes& events, std::uint32_t length = UINT32_MAX) {
  if (length == UINT32_MAX) length = static_cast<std::uint32_t>(events.size());
  Bytes chunk = {'M',
                 'T',
                 'r',
                 'k',
                 static_cast<std::uint8_t>(length >> 24),
                 static_cast<std::uint8_t>(length >> 16),
                 static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(length)};
  chunk.insert(chunk.end(), events.begin(), events.end());
  return chunk;
}

Bytes Join(std::initializer_list<Bytes> pieces) {
  Bytes all;
  for (const Bytes& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

const Bytes EndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

TEST(MidiReader, RefusesBadFilesAtTheByteWhereTheyGoWrong) {
  struct Case {
    const char* what;
    Bytes file;
    std::size_t offset;
    const char* message;
  };
  const Case cases[] = {
      {"empty", {}, 0, "the header chunk runs past the end of the file"},
      {"no header", Join({Track(EndOfTrack), Header(0, 1)}), 0, "no MThd header"},
      {"short header chunk", {'M', 'T', 'h', 'd', 0, 0, 0, 5, 0, 0, 0, 1, 1, 0xE0}, 4, "5 bytes, not 6"},
      {"format 2", Join({Header(2, 1), Track(EndOfTrack)}), 8, "format 2 is not read"},
      {"format 0 of two tracks", Join({Header(0, 2), Track(EndOfTrack), Track(EndOfTrack)}), 10,
       "format 0 with 2 tracks"},
      {"division 0", Join({Header(0, 1, 0), Track(EndOfTrack)}), 12, "a division of 0"},
      {"truncated file", Join({Header(0, 1), Track(EndOfTrack, 10)}), 18,
       "a chunk length of 10 bytes runs past"},
      {"2 GB length field", Join({Header(0, 1), Track(EndOfTrack, 0x80000000u)}), 18,
       "a chunk length of 2147483648 bytes"},
      {"missing track", Join({Header(1, 2), Track(EndOfTrack)}), 26, "the file ends after 1 of its 2 tracks"},
      {"cut chunk header", Join({Header(0, 1), {'M', 'T', 'r'}}), 14, "a chunk header runs past"},
      {"running status first", Join({Header(0, 1), Track({0x00, 0x40, 0x40, 0x00, 0xFF, 0x2F, 0x00})}), 23,
       "a running status with no status before it"},
      {"running status after a meta event",
       Join({Header(0, 1), Track({0x00, 0x90, 60, 100, 0x00, 0xFF, 0x01, 0x00, 0x00, 60, 0})}), 31,
       "a running status with no status before it"},
      {"data byte with its top bit", Join({Header(0, 1), Track({0x00, 0x90, 0x80, 100})}), 24,
       "a data byte 0x80"},
      {"status of no file", Join({Header(0, 1), Track({0x00, 0xF4, 0x00, 0xFF, 0x2F, 0x00})}), 23,
       "status 0xF4 has no place"},
      {"delta of five bytes", Join({Header(0, 1), Track({0x81, 0x81, 0x81, 0x81, 0x01, 0xFF, 0x2F, 0x00})}),
       22, "a number longer than four bytes"},
      {"event cut by its chunk", Join({Header(0, 1), Track({0x00, 0x90, 60})}), 24,
       "an event runs past the end"},
      {"meta event cut by its chunk", Join({Header(0, 1), Track({0x00, 0xFF, 0x01, 0x05, 'a'})}), 26,
       "a meta event runs past the end"},
      {"tempo of two bytes",
       Join({Header(0, 1), Track({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1, 0x00, 0xFF, 0x2F, 0x00})}), 23,
       "a tempo event of 2 bytes"},
      {"delta at the chunk's end", Join({Header(0, 1), Track({0x00, 0x90, 60, 100, 0x81})}), 27,
       "a number runs past the end of the track"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = MelodyFromMidi(c.file);
    const ImportError* error = std::get_if<ImportError>(&read);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->position, c.offset);
    EXPECT_THAT(error->what, testing::HasSubstr(c.message));
  }
}

struct Heard {
  int key;
  double start;
  double end;
  bool operator==(const Heard&) const = default;
};

void PrintTo(const Heard& heard, std::ostream* out) {
  *out << "{" << heard.key << ", " << heard.start << ", " << heard.end << "}";
}

TimedMelody Read(const Bytes& file, const MelodyChoice& choice = {}) {
  auto read = MelodyFromMidi(file, choice);
  if (const auto* error = std::get_if<ImportError>(&read)) {
    ADD_FAILURE() << "byte " << error->position.value_or(0) << ": " << error->what;
    return {};
  }
  return std::get<TimedMelody>(read);
}

std::vector<Heard> Notes(const TimedMelody& melody) {
  std::vector<Heard> heard;
  for (const TimedNote& note : melody.notes) heard.push_back({note.key, note.start, note.end});
  return heard;
}

// Format 1: a tempo track (60 per minute, then 120 from the second quarter),
// a track of one note, and one of a channel of three notes (in running status,
// ended by note-ons of velocity 0) beside a channel of one.
const Bytes Song = Join({
    Header(1, 3),
    Track({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x83, 0x60, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00,
           0xFF, 0x2F, 0x00}),
    Track({0x00, 0x90, 50, 90, 0x83, 0x60, 0x80, 50, 0, 0x00, 0xFF, 0x2F, 0x00}),
    Track({0x00, 0xC1, 5,    0x00, 0x91, 60,   90, 0x83, 0x60, 60,   0,    0x00, 62,
           90,   0x83, 0x60, 62,   0,    0x00, 64, 90,   0x83, 0x60, 64,   0,    0x00,
           0x95, 70,   90,   0x87, 0x40, 0x85, 70, 0,    0x00, 0xFF, 0x2F, 0x00}),
});

TEST(MidiReader, TakesTheTrackAndChannelWithTheMostNotesAndFollowsTempoChanges) {
  const TimedMelody melody = Read(Song);
  EXPECT_EQ(Notes(melody), (std::vector<Heard>{{60, 0.0, 1.0}, {62, 1.0, 1.5}, {64, 1.5, 2.0}}));
  EXPECT_EQ(melody.end, 3.0);  // the end of its track
  EXPECT_THAT(melody.dropped, testing::ElementsAre("The 1 note of track 2 on channel 1 is left out.",
                                                   "The 1 note of track 3 on channel 6 is left out.",
                                                   "1 program change left out."));
}

TEST(MidiReader, TakesTheTrackOrChannelAskedFor) {
  EXPECT_EQ(Notes(Read(Song, {.track = 2, .channel = {}})), (std::vector<Heard>{{50, 0.0, 1.0}}));
  EXPECT_EQ(Notes(Read(Song, {.track = {}, .channel = 6})), (std::vector<Heard>{{70, 2.0, 3.0}}));
  EXPECT_EQ(Notes(Read(Song, {.track = 3, .channel = 6})), (std::vector<Heard>{{70, 2.0, 3.0}}));
  const auto errors = {MelodyFromMidi(Song, {.track = 4, .channel = {}}),
                       MelodyFromMidi(Song, {.track = 1, .channel = {}}),
                       MelodyFromMidi(Song, {.track = 2, .channel = 2})};
  const char* messages[] = {"there is no track 4: the file holds 3", "track 1 holds no notes",
                            "track 2 on channel 2 holds no notes"};
  const char* const* message = messages;
  for (const auto& read : errors) {
    const ImportError* error = std::get_if<ImportError>(&read);
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->position.has_value());
    EXPECT_EQ(error->what, *message++);
  }
}

TEST(MidiReader, CountsTimeInFramesWithAnSmpteDivision) {
  // 25 frames of 40 ticks a second (0xE7 is -25): 1000 ticks a second, and
  // tempo events change nothing. A note of 1000 ticks (0x87 0x68).
  const Bytes file =
      Join({Header(0, 1, 0xE728), Track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 69,
                                         90,   0x87, 0x68, 0x80, 69,   0,    0x00, 0xFF, 0x2F, 0x00})});
  EXPECT_EQ(Notes(Read(file)), (std::vector<Heard>{{69, 0.0, 1.0}}));
}

TEST(MidiReader, KeepsTheHighestOfOverlappingNotes) {
  // At 120 per minute (no tempo event), 480 ticks a half second: a chord of
  // 60 and 67; 64 starting under 67; 72 above it, cutting it short; 65 with
  // no note-off, which lasts to the end of the track.
  const Bytes file =
      Join({Header(0, 1), Track({0x00, 0x90, 60, 90,   0x00, 67, 90, 0x81, 0x70, 64,   90,   0x81,
                                 0x70, 72,   90, 0x83, 0x60, 60, 0,  0x00, 67,   0,    0x00, 64,
                                 0,    0x00, 72, 0,    0x00, 65, 90, 0x83, 0x60, 0xFF, 0x2F, 0x00})});
  const TimedMelody melody = Read(file);
  EXPECT_EQ(Notes(melody), (std::vector<Heard>{{67, 0.0, 0.5}, {72, 0.5, 1.0}, {65, 1.0, 1.5}}));
  EXPECT_THAT(melody.dropped, testing::UnorderedElementsAre(
                                  "The note at byte 51 has no note-off; it lasts to the end of its track.",
                                  "The note at byte 23 (key 60) is left out: it starts under a higher one.",
                                  "The note at byte 31 (key 64) is left out: it starts under a higher one.",
                                  "The note at byte 27 (key 67) is cut short where a higher one starts."));
}

}  // namespace
}  // namespace tonerender
