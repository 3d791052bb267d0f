#include "ringtone/rtttl_reader.h"

#include <cstddef>
#include <optional>
#include <string>

namespace tonerender {
namespace {

constexpr unsigned DefaultLength = 4;
constexpr unsigned DefaultOctave = 6;
constexpr unsigned DefaultBeats = 63;
constexpr unsigned MostBeats = 900;
// Octave 8's b is MIDI key 119; octave 9 would run past key 127.
constexpr unsigned HighestOctave = 8;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsLength(unsigned length) {
  return length == 1 || length == 2 || length == 4 || length == 8 || length == 16 || length == 32;
}

// Semitones above c of a note letter, or none.
std::optional<int> Semitone(char letter) {
  switch (letter) {
    case 'c':
      return 0;
    case 'd':
      return 2;
    case 'e':
      return 4;
    case 'f':
      return 5;
    case 'g':
      return 7;
    case 'a':
      return 9;
    case 'b':
    case 'h':
      return 11;
    default:
      return std::nullopt;
  }
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text.substr(0, text.find_first_of("\r\n"))) {}

  std::variant<TimedMelody, ImportError> Read() {
    const std::size_t name_end = text_.find(':');
    if (name_end == std::string_view::npos) return Fail(text_.size(), "no ':' after the name");
    at_ = name_end + 1;
    const std::size_t defaults_end = text_.find(':', at_);
    if (defaults_end == std::string_view::npos) return Fail(text_.size(), "no ':' after the defaults");
    if (auto error = Defaults(defaults_end)) return *error;
    at_ = defaults_end + 1;
    return Notes();
  }

 private:
  static ImportError Fail(std::size_t at, std::string what) { return {at + 1, std::move(what)}; }

  void SkipBlanks(std::size_t end) {
    while (at_ < end && IsBlank(text_[at_])) ++at_;
  }

  // A decimal number of at most four digits at at_, or none.
  std::optional<unsigned> Number(std::size_t end) {
    unsigned value = 0;
    std::size_t digits = 0;
    while (at_ < end && IsDigit(text_[at_]) && digits < 4) {
      value = value * 10 + static_cast<unsigned>(text_[at_++] - '0');
      ++digits;
    }
    if (digits == 0 || (at_ < end && IsDigit(text_[at_]))) return std::nullopt;
    return value;
  }

  std::optional<ImportError> Defaults(std::size_t end) {
    bool seen[3] = {false, false, false};
    SkipBlanks(end);
    if (at_ == end) return std::nullopt;
    while (true) {
      SkipBlanks(end);
      const std::size_t pair_at = at_;
      if (at_ == end || text_[at_] == ',') return Fail(at_, "an empty default");
      const char name = Lower(text_[at_++]);
      const std::size_t which = name == 'd' ? 0 : name == 'o' ? 1 : name == 'b' ? 2 : 3;
      if (which == 3) {
        // A name the format does not know: ignored, up to the next comma.
        while (at_ < end && text_[at_] != ',') ++at_;
      } else {
        if (seen[which]) return Fail(pair_at, std::string("'") + name + "' given twice");
        seen[which] = true;
        SkipBlanks(end);
        if (at_ < end && text_[at_] == '=') ++at_;
        SkipBlanks(end);
        const std::size_t value_at = at_;
        const std::optional<unsigned> value = Number(end);
        if (!value) return Fail(value_at, std::string("no number for '") + name + "'");
        if (which == 0 && !IsLength(*value))
          return Fail(value_at, "a length of 1, 2, 4, 8, 16 or 32 is needed");
        if (which == 1 && *value > HighestOctave) return Fail(value_at, "an octave of 0 to 8 is needed");
        if (which == 2 && (*value == 0 || *value > MostBeats))
          return Fail(value_at, "beats per minute of 1 to 900 are needed");
        (which == 0 ? length_ : which == 1 ? octave_ : beats_) = *value;
        SkipBlanks(end);
      }
      if (at_ == end) return std::nullopt;
      if (text_[at_] != ',') return Fail(at_, "a ',' or ':' is needed after a default");
      ++at_;
    }
  }

  std::variant<TimedMelody, ImportError> Notes() {
    TimedMelody melody;
    const std::size_t end = text_.size();
    const double whole_note = 4.0 * 60.0 / beats_;
    double now = 0.0;
    SkipBlanks(end);
    while (at_ < end) {
      SkipBlanks(end);
      const std::size_t note_at = at_;
      unsigned length = length_;
      if (at_ < end && IsDigit(text_[at_])) {
        const std::optional<unsigned> given = Number(end);
        if (!given || !IsLength(*given)) return Fail(note_at, "a length of 1, 2, 4, 8, 16 or 32 is needed");
        length = *given;
      }
      if (at_ == end) return Fail(at_, "a note letter is needed");
      const char letter = Lower(text_[at_]);
      const std::optional<int> semitone = Semitone(letter);
      if (!semitone && letter != 'p') return Fail(at_, "a note letter, a to g or p, is needed");
      ++at_;
      int key = semitone.value_or(0);
      if (at_ < end && text_[at_] == '#') {
        if (!semitone) return Fail(at_, "a rest cannot be sharp");
        ++key;
        ++at_;
      }
      bool dotted = false;
      if (at_ < end && text_[at_] == '.') {
        dotted = true;
        ++at_;
      }
      unsigned octave = octave_;
      if (at_ < end && IsDigit(text_[at_])) {
        octave = static_cast<unsigned>(text_[at_] - '0');
        if (octave > HighestOctave) return Fail(at_, "an octave of 0 to 8 is needed");
        ++at_;
      }
      if (at_ < end && text_[at_] == '.') {
        if (dotted) return Fail(at_, "a note is dotted once at most");
        dotted = true;
        ++at_;
      }
      SkipBlanks(end);
      if (at_ < end && text_[at_] != ',') return Fail(at_, "a ',' is needed after a note");
      const double seconds = whole_note / length * (dotted ? 1.5 : 1.0);
      const int midi_key = semitone ? 12 * (static_cast<int>(octave) + 1) + key : RestKey;
      melody.notes.push_back({midi_key, now, now + seconds, note_at + 1});
      now += seconds;
      if (at_ < end) {
        ++at_;  // the comma
        SkipBlanks(end);
        if (at_ == end) break;  // a comma at the end closes the list
      }
    }
    melody.end = now;
    return melody;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  unsigned length_ = DefaultLength;
  unsigned octave_ = DefaultOctave;
  unsigned beats_ = DefaultBeats;
};

}  // namespace

std::variant<TimedMelody, ImportError> MelodyFromRtttl(std::string_view text) { return Parser(text).Read(); }

}  // namespace tonerender
