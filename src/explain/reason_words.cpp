#include "explain/reason_words.h"

#include <array>
#include <cstddef>

namespace tonerender {
namespace {

struct ReasonWords {
  ExplainReason reason;
  std::string_view name;
  std::string_view text;
};

constexpr std::array<ReasonWords, static_cast<std::size_t>(LastExplainReason) + 1> Reasons = {{
    {ExplainReason::None, "none", ""},
    {ExplainReason::EmptyField, "empty-field", "An empty field: it does nothing."},
    {ExplainReason::Blank, "blank",
     "A blank before or after a token: fields are matched exactly, blanks included, so it does nothing."},
    {ExplainReason::InvisibleCharacter, "invisible-character",
     "An invisible character (a byte-order mark, say) is part of the field, so it does nothing."},
    {ExplainReason::WrongCase, "wrong-case", "Letter case counts: written so, the field does nothing."},
    {ExplainReason::SharpOrFlatSign, "sharp-or-flat-sign",
     "A sharp is written with s (Cs2) and there are no flats (Db2 is Cs2): written so, the field does "
     "nothing."},
    {ExplainReason::NoteOutOfRange, "note-out-of-range",
     "The notes go from C0 to C5 (A2 is 440 Hz): there is no such note, so the field does nothing."},
    {ExplainReason::NoSuchLength, "no-such-length",
     "The lengths are L1, L2, L4, L8 and L16: there is no such length, so the field does nothing."},
    {ExplainReason::NoSuchTempo, "no-such-tempo",
     "The tempos are T1, T2 and T3: there is no such tempo, so the field does nothing."},
    {ExplainReason::NotAToken, "not-a-token", "Not a note, length or tempo: the field does nothing."},
    {ExplainReason::TempoPiece, "tempo-piece",
     "A piece of a tempo token (T, 1, 2, 3): the whole note becomes 0 s, so every length is 0 s as well; "
     "only T1, T2 or T3 restore a duration."},
    {ExplainReason::LengthPiece, "length-piece",
     "A piece of a length token (L, 4, 6, 8, 16): the duration becomes 0 s until the next length or tempo "
     "token."},
    {ExplainReason::LengthOfZeroWholeNote, "length-of-zero-whole-note",
     "A length of a whole note of 0 s lasts 0 s: only T1, T2 or T3 restore a duration."},
    {ExplainReason::SilentNote, "silent-note",
     "The duration is 0 s here, so the note is a single silent sample."},
}};

constexpr bool InOrder() {
  for (std::size_t i = 0; i < Reasons.size(); ++i) {
    if (static_cast<std::size_t>(Reasons[i].reason) != i || Reasons[i].name.empty()) return false;
  }
  return true;
}
static_assert(InOrder(), "one entry per reason, in the order of their numbers");

const ReasonWords* WordsOf(ExplainReason reason) {
  const auto at = static_cast<std::size_t>(reason);
  return at < Reasons.size() ? &Reasons[at] : nullptr;
}

}  // namespace

std::string_view ReasonSentence(ExplainReason reason) {
  const ReasonWords* words = WordsOf(reason);
  return words != nullptr ? words->text : std::string_view();
}

std::string_view ReasonStableName(ExplainReason reason) {
  const ReasonWords* words = WordsOf(reason);
  return words != nullptr ? words->name : std::string_view();
}

std::string_view KindName(TokenKind kind) {
  switch (kind) {
    case TokenKind::Note:
      return "note";
    case TokenKind::Length:
      return "length";
    case TokenKind::Tempo:
      return "tempo";
    case TokenKind::ZeroDuration:
      return "zero-duration";
    case TokenKind::Nothing:
      return "nothing";
  }
  return "nothing";
}

}  // namespace tonerender
