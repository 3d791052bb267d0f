#include "import/score_from_melody.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "audio/round_half_away.h"
#include "score/tables.h"

namespace tonerender {
namespace {

// The seven durations, index k lasting 4 s / 2^k.
constexpr int DurationCount = 7;
constexpr double DurationOf(int k) { return 4.0 / static_cast<double>(1 << k); }
// Half the shortest: a silence shorter than this is nearer nothing than a rest.
constexpr double ShortestRest = DurationOf(DurationCount - 1) / 2.0;
// Ten minutes: a longer silence is cut to this, and not written as rests by the million.
constexpr double LongestSilence = 600.0;

// The tempos T1..T3: tempo t's whole note is duration t, its L1..L16 the
// durations t..t+4.
constexpr int TempoCount = 3;
constexpr int LengthCount = 5;
constexpr bool Writes(int tempo, int k) { return k >= tempo && k < tempo + LengthCount; }

// The lowest and highest keys of the note table: C0 and C5.
constexpr int LowestKey = 36;
constexpr int HighestKey = LowestKey + 60;

int NearestDuration(double seconds) {
  for (int k = 0; k + 1 < DurationCount; ++k) {
    // Nearer by ratio to the longer of two neighbours, or as near: d_k / x <= x / d_k+1.
    if (seconds * seconds >= DurationOf(k) * DurationOf(k + 1)) return k;
  }
  return DurationCount - 1;
}

// Seconds to the millisecond, rounded: "1.250". In integers, as every
// standard library formats them alike (not all have std::to_chars of a double).
std::string Seconds(double seconds) {
  const long long milliseconds = RoundHalfAwayToInteger(seconds * 1000.0);
  std::string text = std::to_string(milliseconds / 1000) + ".";
  const std::string fraction = std::to_string(milliseconds % 1000);
  text.append(3 - fraction.size(), '0');
  return text + fraction;
}

std::string Ascii(std::u16string_view text) {
  std::string ascii;
  for (const char16_t unit : text) ascii.push_back(static_cast<char>(unit));
  return ascii;
}

std::string NoteName(int key) { return Ascii(NoteTable[static_cast<std::size_t>(key - LowestKey)].key); }

struct Segment {
  std::optional<int> key;  // within LowestKey..HighestKey; none for a rest
  int duration = 0;        // index k
};

// The report's description of the source's `number`th note: "note 3 (key 64 at 1.500 s)".
std::string Describe(std::size_t number, const TimedNote& note) {
  std::string text = note.key == RestKey ? "rest " : "note ";
  text += std::to_string(number);
  text += " (";
  if (note.key != RestKey) {
    text += "key " + std::to_string(note.key);
    if (note.key >= LowestKey && note.key <= HighestKey) text += ", " + NoteName(note.key);
    text += ", ";
  }
  text += "at " + Seconds(note.start) + " s)";
  return text;
}

class Converter {
 public:
  explicit Converter(ImportReport& report) : report_(report) {}

  // A silence of `seconds` as rests, each the duration nearest to what is
  // left of it, while that is at least ShortestRest; `where` places it in the
  // report ("before note 3 (...)").
  void Silence(double seconds, const std::string& where) {
    if (seconds <= 0.0) return;
    const double kept = std::min(seconds, LongestSilence);
    double written = 0.0;
    while (kept - written >= ShortestRest) {
      const int k = NearestDuration(kept - written);
      segments_.push_back({std::nullopt, k});
      written += DurationOf(k);
    }
    if (written != seconds) {
      report_.lines.push_back("The silence of " + Seconds(seconds) + " s " + where +
                              (written == 0.0 ? " is left out." : " lasts " + Seconds(written) + " s."));
      ++report_.durations_rounded;
    }
  }

  // The note (or rest) `number` of the source, then the silence up to
  // `next_start`, where the next one starts or the source ends. A silence
  // shorter than ShortestRest is held by the note.
  void Note(std::size_t number, const TimedNote& note, double next_start) {
    const std::string name = Describe(number, note);
    std::optional<int> key;
    if (note.key != RestKey) {
      int moved = note.key;
      while (moved < LowestKey) moved += 12;
      while (moved > HighestKey) moved -= 12;
      if (moved != note.key) {
        const int octaves = (moved - note.key) / 12;
        std::string line = name + (octaves > 0 ? " moves up " : " moves down ");
        line += std::to_string(octaves > 0 ? octaves : -octaves);
        line += octaves == 1 || octaves == -1 ? " octave to " : " octaves to ";
        line += NoteName(moved) + ".";
        report_.lines.push_back(std::move(line));
        ++report_.notes_moved;
      }
      key = moved;
    }
    double length = note.end - note.start;
    double silence = next_start - note.end;
    if (silence > 0.0 && silence < ShortestRest) {
      report_.lines.push_back(name + " is held over the silence of " + Seconds(silence) + " s after it.");
      ++report_.durations_rounded;
      length += silence;
      silence = 0.0;
    }
    const int k = NearestDuration(length);
    if (DurationOf(k) != length) {
      report_.lines.push_back(name + " lasts " + Seconds(DurationOf(k)) + " s for " + Seconds(length) +
                              " s.");
      ++report_.durations_rounded;
    }
    segments_.push_back({key, k});
    Silence(silence, "after " + name);
  }

  // The tokens: a tempo only where the one in force cannot write the
  // duration, then a length where it changes, then the note or "P".
  std::string Tokens() const {
    std::string score;
    int tempo = 0;
    int length = 0;  // the run starts at T1 with the whole note
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "T" + a string.
    const auto put = [&score](std::string_view token, int number = -1) {
      if (!score.empty()) score += ',';
      score += token;
      if (number >= 0) score += std::to_string(number);
    };
    for (std::size_t i = 0; i < segments_.size(); ++i) {
      const int k = segments_[i].duration;
      if (!Writes(tempo, k)) {
        tempo = TempoFor(i);
        length = tempo;
        put("T", tempo + 1);
      }
      if (length != k) {
        length = k;
        put("L", 1 << (k - tempo));
      }
      put(segments_[i].key ? NoteName(*segments_[i].key) : "P");
    }
    return score;
  }

 private:
  // The tempo that writes segment `from`'s duration and the most of those after it.
  int TempoFor(std::size_t from) const {
    int best = 0;
    std::size_t best_run = 0;
    for (int tempo = 0; tempo < TempoCount; ++tempo) {
      std::size_t run = 0;
      while (from + run < segments_.size() && Writes(tempo, segments_[from + run].duration)) ++run;
      if (run > best_run) {
        best = tempo;
        best_run = run;
      }
    }
    return best;
  }

  ImportReport& report_;
  std::vector<Segment> segments_;
};

}  // namespace

std::string ImportReport::Summary() const {
  if (durations_rounded == 0 && notes_moved == 0 && events_dropped == 0) return {};
  const auto count = [](std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
  };
  return count(notes, "note", "notes") +
         " imported: " + count(durations_rounded, "duration rounded", "durations rounded") + ", " +
         count(notes_moved, "note moved by octaves", "notes moved by octaves") + ", " +
         count(events_dropped, "event dropped", "events dropped") + ".";
}

ImportedScore ScoreFromMelody(const TimedMelody& melody) {
  ImportedScore imported;
  ImportReport& report = imported.report;
  report.lines = melody.dropped;
  report.events_dropped = melody.dropped.size();
  Converter converter(report);
  const std::vector<TimedNote>& notes = melody.notes;
  converter.Silence(notes.empty() ? melody.end : notes.front().start, "at the start");
  for (std::size_t i = 0; i < notes.size(); ++i) {
    converter.Note(i + 1, notes[i], i + 1 < notes.size() ? notes[i + 1].start : melody.end);
  }
  report.notes = melody.notes.size();
  imported.score = converter.Tokens();
  return imported;
}

}  // namespace tonerender
