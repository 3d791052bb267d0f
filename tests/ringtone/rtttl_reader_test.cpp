#include "ringtone/rtttl_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tonerender {
namespace {

struct Heard {
  int key;
  double start;
  double end;
  bool operator==(const Heard&) const = default;
};

void PrintTo(const Heard& heard, std::ostream* out) {
  *out << "{" << heard.key << ", " << heard.start << ", " << heard.end << "}";
}

TEST(RtttlReader, ReadsDefaultsLengthsDotsOctavesAndRests) {
  struct Case {
    const char* text;
    std::vector<Heard> notes;
  };
  const Case cases[] = {
      // b=60: a quarter lasts 1 s. Octave 4's a is 440 Hz, key 69.
      {"t:d=4,o=4,b=60:a", {{69, 0.0, 1.0}}},
      // The defaults when none are given: d=4, o=6, b=63 (a quarter 60/63 s).
      {"t::c", {{84, 0.0, 60.0 / 63.0}}},
      // A length, a sharp, an octave, a dot before or after the octave, a rest.
      {"tune:d=8,o=5,b=120:2c#,d.6,e6.,p,16p,h",
       {{73, 0.0, 1.0},
        {86, 1.0, 1.375},
        {88, 1.375, 1.75},
        {RestKey, 1.75, 2.0},
        {RestKey, 2.0, 2.125},
        {83, 2.125, 2.375}}},
      // Case and blanks do not count; unknown defaults are ignored; the list
      // may end with a comma; the line ends the text.
      {" Name : O = 3 , x=9, B=240 : 1G , 32a# ,\nd", {{55, 0.0, 1.0}, {58, 1.0, 1.03125}}},
      {"empty:d=4:", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = MelodyFromRtttl(c.text);
    const TimedMelody* melody = std::get_if<TimedMelody>(&read);
    ASSERT_NE(melody, nullptr) << std::get<ImportError>(read).what;
    std::vector<Heard> heard;
    for (const TimedNote& note : melody->notes) heard.push_back({note.key, note.start, note.end});
    EXPECT_EQ(heard, c.notes);
    EXPECT_EQ(melody->end, c.notes.empty() ? 0.0 : c.notes.back().end);
  }
}

TEST(RtttlReader, RefusesAWrongHeaderOrNoteAtItsColumn) {
  struct Case {
    const char* text;
    std::size_t column;
    const char* message;
  };
  const Case cases[] = {
      {"no colon at all", 16, "no ':' after the name"},
      {"name:d=4,o=5,b=100", 19, "no ':' after the defaults"},
      {"n:d=3:c", 5, "a length of 1, 2, 4, 8, 16 or 32"},
      {"n:o=9:c", 5, "an octave of 0 to 8"},
      {"n::c9", 5, "an octave of 0 to 8"},
      {"n:b=0:c", 5, "beats per minute of 1 to 900"},
      {"n:b=901:c", 5, "beats per minute of 1 to 900"},
      {"n:d=:c", 5, "no number for 'd'"},
      {"n:d=4,d=8:c", 7, "'d' given twice"},
      {"n:d=4,,o=5:c", 7, "an empty default"},
      {"n:d=4 o=5:c", 7, "a ',' or ':' is needed"},
      {"n::c,x", 6, "a note letter, a to g or p"},
      {"n::c,,d", 6, "a note letter, a to g or p"},
      {"n::3c", 4, "a length of 1, 2, 4, 8, 16 or 32"},
      {"n::8", 5, "a note letter is needed"},
      {"n::p#", 5, "a rest cannot be sharp"},
      {"n::c.5.", 7, "dotted once at most"},
      {"n::c55", 6, "a ',' is needed after a note"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = MelodyFromRtttl(c.text);
    const ImportError* error = std::get_if<ImportError>(&read);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->position, c.column);
    EXPECT_THAT(error->what, testing::HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace tonerender
