#include "explain/near_miss.h"

#include <optional>

#include "score/tables.h"

namespace tonerender {
namespace {

bool MeansSomething(TextView token) {
  const TokenMeaning& meaning = MeaningOf(token);
  // A key of the note, tempo or length table; the pieces of the lists set 0.
  return meaning.note_hz > 0.0f || meaning.whole_note > 0.0f || meaning.length_fraction > 0.0f;
}

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

bool AllDigits(TextView text) {
  if (text.empty()) return false;
  for (const char16_t unit : text) {
    if (!IsDigit(unit)) return false;
  }
  return true;
}

// The first letter upper case, the rest lower case, for ASCII letters.
Text InTokenCase(TextView text) {
  Text cased(text);
  for (std::size_t i = 0; i < cased.size(); ++i) {
    char16_t& unit = cased[i];
    if (i == 0 && unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
    if (i > 0 && unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
  }
  return cased;
}

// Semitones above C of each letter's natural note.
std::optional<int> LetterSemitone(char16_t letter) {
  switch (letter) {
    case u'C':
      return 0;
    case u'D':
      return 2;
    case u'E':
      return 4;
    case u'F':
      return 5;
    case u'G':
      return 7;
    case u'A':
      return 9;
    case u'B':
      return 11;
    default:
      return std::nullopt;
  }
}

struct NoteShape {
  int semitone = 0;        // counted from C0, the first entry of NoteTable
  bool with_sign = false;  // written with a sharp or flat sign, s included
};

// A letter A..G, then s, # or b or nothing, then an octave of one to three
// digits, a minus sign allowed before them.
std::optional<NoteShape> ReadNoteShape(TextView text) {
  if (text.empty()) return std::nullopt;
  const std::optional<int> letter = LetterSemitone(text[0]);
  if (!letter) return std::nullopt;
  text.remove_prefix(1);
  int sign = 0;
  if (!text.empty() && (text[0] == u's' || text[0] == u'#' || text[0] == u'b')) {
    sign = text[0] == u'b' ? -1 : 1;
    text.remove_prefix(1);
  }
  const bool below_zero = !text.empty() && text[0] == u'-';
  if (below_zero) text.remove_prefix(1);
  if (!AllDigits(text) || text.size() > 3) return std::nullopt;
  int octave = 0;
  for (const char16_t digit : text) octave = octave * 10 + (digit - u'0');
  if (below_zero) octave = -octave;
  return NoteShape{octave * 12 + *letter + sign, sign != 0};
}

// C0..C5: the first 61 entries of NoteTable, a semitone apart.
constexpr int HighestSemitone = 60;
static_assert(NoteTable[HighestSemitone].key == u"C5" && NoteTable[0].key == u"C0");

}  // namespace

bool IsBlank(char16_t unit) {
  return unit == u' ' || unit == u'\t' || unit == 0x0B || unit == 0x0C || unit == 0xA0 || unit == 0x1680 ||
         (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 || unit == 0x2029 || unit == 0x202F ||
         unit == 0x205F || unit == 0x3000;
}

bool IsInvisible(char16_t unit) {
  if (IsBlank(unit)) return false;
  return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0xAD || unit == 0x034F || unit == 0x061C ||
         unit == 0x115F || unit == 0x1160 || unit == 0x17B4 || unit == 0x17B5 || unit == 0x180E ||
         (unit >= 0x200B && unit <= 0x200F) || (unit >= 0x202A && unit <= 0x202E) ||
         (unit >= 0x2060 && unit <= 0x2064) || (unit >= 0x2066 && unit <= 0x206F) || unit == 0x3164 ||
         unit == 0xFEFF || unit == 0xFFA0 || (unit >= 0xFFF9 && unit <= 0xFFFB);
}

ExplainReason NothingReason(TextView token, Text& suggestion) {
  suggestion.clear();
  if (token.empty()) return ExplainReason::EmptyField;
  if (token.size() > LongestNearMiss) return ExplainReason::NotAToken;

  Text visible;
  for (const char16_t unit : token) {
    if (!IsInvisible(unit)) visible.push_back(unit);
  }
  std::size_t begin = 0;
  std::size_t end = visible.size();
  while (begin < end && IsBlank(visible[begin])) ++begin;
  while (end > begin && IsBlank(visible[end - 1])) --end;
  const TextView core = TextView(visible).substr(begin, end - begin);

  ExplainReason slip = ExplainReason::None;
  if (visible.size() != token.size()) {
    slip = ExplainReason::InvisibleCharacter;
  } else if (core.size() != visible.size()) {
    slip = ExplainReason::Blank;
  }
  // Nothing but blanks and invisible characters.
  if (core.empty()) return slip;
  if (slip != ExplainReason::None && MeansSomething(core)) {
    suggestion = core;
    return slip;
  }

  const Text cased = InTokenCase(core);
  if (cased != core && MeansSomething(cased)) {
    suggestion = cased;
    return slip != ExplainReason::None ? slip : ExplainReason::WrongCase;
  }
  if (const std::optional<NoteShape> note = ReadNoteShape(cased)) {
    if (note->semitone < 0 || note->semitone > HighestSemitone) return ExplainReason::NoteOutOfRange;
    if (!note->with_sign) return ExplainReason::NotAToken;  // C02, say: no near miss of one note
    suggestion = NoteTable[static_cast<std::size_t>(note->semitone)].key;
    return slip != ExplainReason::None ? slip : ExplainReason::SharpOrFlatSign;
  }
  if (cased.size() > 1 && AllDigits(TextView(cased).substr(1))) {
    if (cased[0] == u'L') return ExplainReason::NoSuchLength;
    if (cased[0] == u'T') return ExplainReason::NoSuchTempo;
  }
  return ExplainReason::NotAToken;
}

}  // namespace tonerender
