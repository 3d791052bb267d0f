#pragma once
// The single pass over a score's tokens: each token's meaning is looked up
// once, its tempo and length steps applied, then its tone (frequency 0 for a
// token that is no note) is handed on with the duration now in force. The
// tokens come from a decoded line (WalkTokens, WalkScore) or from a line of
// UTF-8 bytes that comes in pieces (ByteLineWalk, WalkScoreBytes); either way
// each one takes the same step (TokenStep, or ApplyMeaning on the meaning of
// the same key).

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "score/comma_bits.h"
#include "score/line_bytes.h"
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

// The fields of a line of UTF-8 bytes that comes in pieces of any size,
// decoded as DecodeUtf8Line decodes the whole line, each field taken as
// TokenStep takes it: visit(meaning, durations) once per field, in order.
// The memory it takes is the same whatever the line's length: of a field
// only its key is kept (TokenKey), and the bytes are decoded a piece of at
// most PieceBytes at a time. Characters below 80 other than zero (and the
// line's ends) are read as they are, each byte a unit, as long as the
// decoder holds no bytes of a character split between pieces.
template <typename VisitFn>
class ByteLineWalk {
 public:
  static constexpr std::size_t PieceBytes = 4096;

  explicit ByteLineWalk(VisitFn visit) : visit_(std::move(visit)) { units_.reserve(PieceBytes); }
  ByteLineWalk(const ByteLineWalk&) = delete;  // the decoder writes into this walk's units
  ByteLineWalk& operator=(const ByteLineWalk&) = delete;

  // The next bytes of the line. Returns false once the line is complete (a
  // malformed byte or a decoded zero stopped it): later bytes are ignored.
  bool Feed(std::string_view bytes) {
    const auto* at = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* const end = at + bytes.size();
    while (at != end && !decoder_.finished()) {
      const std::size_t take = std::min(PieceBytes, static_cast<std::size_t>(end - at));
      FeedPiece({at, take}, false);
      at += take;
    }
    return !decoder_.finished();
  }

  // The next bytes read, from where the line goes on: its end (CR, LF or
  // NUL) and more after it may be among them. Takes those of the line, as
  // Feed takes them, and returns how many they are, all of them unless the
  // end is among them; sets `wants_more` to false once the line is complete
  // (ended here, or stopped as Feed stops), when the count may be short of
  // the line's. The line's end is found in the same pass that finds its
  // plain bytes (PlainLineBytes).
  std::size_t FeedToLineEnd(std::string_view bytes, bool& wants_more) {
    const auto* const first = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* at = first;
    const auto* const end = at + bytes.size();
    wants_more = true;
    while (at != end && !decoder_.finished()) {
      const std::size_t take = std::min(PieceBytes, static_cast<std::size_t>(end - at));
      const std::size_t line = FeedPiece({at, take}, true);
      at += line;
      if (line != take) {
        wants_more = false;
        break;
      }
    }
    if (decoder_.finished()) wants_more = false;
    return static_cast<std::size_t>(at - first);
  }

  // The line's end: its last field is taken.
  void Finish() {
    units_.clear();
    decoder_.Finish();
    TakeUnits(units_.data(), units_.data() + units_.size());
    EndField();
  }

 private:
  // Takes the bytes of `piece` (up to the first that ends a line, with
  // `to_line_end`) and returns how many it took. Its plain bytes from the
  // first on (PlainLineBytes) are taken as they are, each a unit, unless the
  // decoder holds bytes of a piece before; the rest is decoded.
  std::size_t FeedPiece(std::span<const std::uint8_t> piece, bool to_line_end) {
    std::size_t plain = 0;
    if (!decoder_.holds_bytes()) {
      plain = PlainLineBytes(piece.data(), piece.size());
      TakePlain(piece.data(), piece.data() + plain);
    }
    const std::span<const std::uint8_t> rest = piece.subspan(plain);
    const std::size_t line = to_line_end ? LineBytes(rest.data(), rest.size()) : rest.size();
    if (line != 0) {
      // A piece decodes to at most as many units as it has bytes, the bytes
      // the decoder kept from the piece before (at most 3) counted.
      units_.clear();
      decoder_.Feed(rest.first(line));
      TakeUnits(units_.data(), units_.data() + units_.size());
    }
    return plain + line;
  }

  // Plain bytes (PlainLineBytes), each a unit. The fields that lie
  // wholly in it are found a block of bytes at a time, by their commas
  // (CommaBits), and each is looked up from its bytes at once: no byte but a
  // comma's position takes a decision of its own.
  void TakePlain(const std::uint8_t* at, const std::uint8_t* const end) {
    // The field in hand goes on up to the first comma.
    while (at != end && *at != ',') key_.Add(*at++);
    if (at == end) return;
    EndField();
    const std::uint8_t* field = ++at;  // the first byte of the next field
    for (; static_cast<std::size_t>(end - at) >= CommaBlockBytes; at += CommaBlockBytes) {
      for (std::uint64_t commas = CommaBits(at); commas != 0; commas &= commas - 1) {
        const std::uint8_t* const comma = at + std::countr_zero(commas);
        TakeField(field, comma, end);
        field = comma + 1;
      }
    }
    for (; at != end; ++at) {
      if (*at != ',') continue;
      TakeField(field, at, end);
      field = at + 1;
    }
    // The rest begins the field that the next piece goes on with.
    for (; field != end; ++field) key_.Add(*field);
  }

  // The plain field [first, comma), which lies in a piece that ends at
  // `end`, packed as the table packs keys from its bytes at once (every byte
  // of a plain piece is below 80). A field longer than every key packs to a
  // length no key has. Inlined into the loop over the commas: a call for
  // every field costs as much as the field itself.
  [[gnu::always_inline]] void TakeField(const std::uint8_t* first, const std::uint8_t* comma,
                                        const std::uint8_t* end) {
    const auto size = std::min(static_cast<std::size_t>(comma - first), TokenMeaningTable::MaxKeyUnits + 1);
    const std::uint32_t kept = (std::uint32_t{1} << (8 * std::min(size, TokenMeaningTable::MaxKeyUnits))) - 1;
    std::uint32_t units = 0;
    if (end - first >= 4) [[likely]] {
      units = LoadLittle<std::uint32_t>(first);  // four bytes whatever the size
    } else {
      for (std::size_t i = 0; i < static_cast<std::size_t>(end - first); ++i)
        units |= std::uint32_t{first[i]} << (8 * i);
    }
    Step(BuiltInMeanings.MeaningOfPacked(static_cast<std::uint32_t>(size << TokenMeaningTable::LengthShift) |
                                         (units & kept)));
  }

  template <typename Unit>
  void TakeUnits(const Unit* at, const Unit* end) {
    for (; at != end; ++at) {
      if (*at == u',') {
        EndField();
      } else {
        key_.Add(static_cast<char16_t>(*at));
      }
    }
  }

  void EndField() {
    Step(key_.Meaning());
    key_.Clear();
  }

  [[gnu::always_inline]] void Step(const TokenMeaning& meaning) {
    // Most fields take no step: one test for both.
    if (meaning.tempo_step || meaning.length_step) ApplyMeaning(durations_, meaning);
    visit_(meaning, std::as_const(durations_));
  }

  VisitFn visit_;
  Durations durations_;
  TokenKey key_;
  Text units_;  // the units of the piece being decoded
  Utf8Decoder decoder_{units_};
};

// Calls tone(frequency, duration) once per field of `line`, a line of UTF-8
// bytes, in order (ByteLineWalk).
template <typename ToneFn>
void WalkScoreBytes(std::string_view line, ToneFn&& tone) {
  ByteLineWalk walk([&](const TokenMeaning& meaning, const Durations& durations) {
    tone(meaning.note_hz, durations.current_duration);
  });
  walk.Feed(line);
  walk.Finish();
}

}  // namespace tonerender
