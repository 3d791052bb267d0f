#pragma once
// The single pass over a score's tokens: each token's meaning is looked up
// once, its tempo and length steps applied, then its tone (frequency 0 for a
// token that is no note) is handed on with the duration now in force. The
// tokens come from a decoded line (WalkTokens, WalkScore) or from a line of
// UTF-8 bytes decoded a piece at a time (WalkScoreBytes); either way each
// one takes the same step (TokenStep).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "score/text.h"
#include "score/token_meanings.h"
#include "score/utf8_decoder.h"

namespace tonerender {

// The durations of a run, and the step each token takes on them.
class TokenStep {
 public:
  // Calls visit(token, meaning, durations) with the durations after the
  // token's steps, from those a run starts with.
  template <typename VisitFn>
  void Take(TextView token, VisitFn&& visit) {
    const TokenMeaning& meaning = MeaningOf(token);
    ApplyMeaning(durations_, meaning);
    visit(token, meaning, std::as_const(durations_));
  }

 private:
  Durations durations_;
};

// Calls visit(token, meaning, durations) once per field of `line`, in order,
// with the durations after the token's steps, from those a run starts with.
template <typename VisitFn>
void WalkTokens(TextView line, VisitFn&& visit) {
  TokenStep step;
  FieldCursor cursor(line);
  TextView token;
  while (cursor.Next(token)) step.Take(token, visit);
}

// Calls tone(frequency, duration) once per field of `line`, in order.
template <typename ToneFn>
void WalkScore(TextView line, ToneFn&& tone) {
  WalkTokens(line, [&](TextView, const TokenMeaning& meaning, const Durations& durations) {
    tone(meaning.note_hz, durations.current_duration);
  });
}

// WalkScore over a line of UTF-8 bytes, decoded a piece at a time: the memory
// it takes is the same whatever the line's length. Of each field only as many
// units are kept as the longest token that means anything has, and one more:
// any longer field means nothing, whatever it holds.
template <typename ToneFn>
void WalkScoreBytes(std::string_view line, ToneFn&& tone) {
  constexpr std::size_t PieceBytes = 4096;
  // Every token that means anything has at most 3 units (L16, Cs6, ...).
  constexpr std::size_t KeptUnits = 4;
  TokenStep step;
  std::array<char16_t, KeptUnits> field{};
  std::size_t field_units = 0;  // up to KeptUnits
  const auto end_field = [&] {
    step.Take(TextView(field.data(), field_units),
              [&](TextView, const TokenMeaning& meaning, const Durations& durations) {
                tone(meaning.note_hz, durations.current_duration);
              });
    field_units = 0;
  };

  // A piece decodes to at most as many units as it has bytes.
  Text units;
  units.reserve(PieceBytes);
  Utf8Decoder decoder(units);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
  std::size_t at = 0;
  while (!decoder.finished()) {
    const std::size_t take = std::min(PieceBytes, line.size() - at);
    units.clear();
    if (take == 0) {
      decoder.Finish();
    } else {
      decoder.Feed({bytes + at, take});
    }
    at += take;
    for (const char16_t unit : units) {
      if (unit == u',') {
        end_field();
      } else if (field_units < KeptUnits) {
        field[field_units++] = unit;
      }
    }
  }
  end_field();
}

}  // namespace tonerender
