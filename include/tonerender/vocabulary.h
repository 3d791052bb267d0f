#pragma once
// The words a score's fields are told in: what kind of token a field is, why
// it does nothing or gives silence, and the value that stands for no field;
// and the audio formats a render can be written in. Plain values with no
// behaviour behind them, shared by the C++ interface (tonerender.h), whose C
// equivalents in tonerender_c.h carry the same numbers, and by the parts of
// the renderer that explain a score or encode its sound.

#include <cstdint>

namespace tonerender {

// What one comma field of the score did.
enum class TokenKind : std::uint8_t {
  Note,          // a note name: it sounds for the current duration
  Length,        // L1, L2, L4, L8, L16: the current duration becomes that length
  Tempo,         // T1, T2, T3: the whole note and the current duration change
  ZeroDuration,  // a piece of a tempo or length token (T, L, 4, ...): the duration becomes 0
  Nothing,       // any other text: no effect at all
};

// Why a field does nothing or gives silence; None when it sounds as written
// or is a length or tempo token that sets a duration above 0. The numbers are
// stable: the C interface hands them out as they are.
//
// The rule behind the zero durations: a piece of a tempo token (T, 1, 2, 3)
// makes the whole note 0, so every length after it is 0 as well and only T1,
// T2 or T3 restore a duration; a piece of a length token alone (L, 4, 6, 8,
// 16) makes only the current duration 0, and the next length or tempo token
// restores it.
enum class ExplainReason : std::uint8_t {
  None = 0,
  EmptyField = 1,              // an empty field
  Blank = 2,                   // a real token with a blank before or after it
  InvisibleCharacter = 3,      // a real token with an invisible character in it (a byte-order mark, say)
  WrongCase = 4,               // a real token in the wrong case ("e2", "l4")
  SharpOrFlatSign = 5,         // a note written with # or b, or a sharp that is the next note ("Es2")
  NoteOutOfRange = 6,          // a note name outside C0..C5
  NoSuchLength = 7,            // L and a number that is no length ("L3", "L32")
  NoSuchTempo = 8,             // T and a number that is no tempo ("T4")
  NotAToken = 9,               // any other text
  TempoPiece = 10,             // T, 1, 2, 3: the whole note and every length become 0
  LengthPiece = 11,            // L, 4, 6, 8, 16: the duration becomes 0
  LengthOfZeroWholeNote = 12,  // a length token after a tempo piece: it gives 0 s
  SilentNote = 13,             // a note while the duration is 0: one silent sample
};

// The last reason there is; every value from None to it has a text and a name.
inline constexpr ExplainReason LastExplainReason = ExplainReason::SilentNote;

// TokenEffect::zeroed_by when the field's duration is not 0: no field made it 0.
inline constexpr std::uint64_t NoField = UINT64_MAX;

// The formats a render can be written in, 16-bit mono at 44100 Hz. The
// numbers are stable: the C interface hands them out as they are. Their
// names, as the program's --format takes them, are in the comments.
enum class AudioFormat : std::uint8_t {
  Wav = 0,     // "wav": the WAV file, byte for byte as RenderWav gives it
  Flac = 1,    // "flac": lossless, the very samples of the WAV file
  Vorbis = 2,  // "ogg": Ogg Vorbis
  Opus = 3,    // "opus": Ogg Opus
  Mp3 = 4,     // "mp3"
  Aiff = 5,    // "aiff": 16-bit big-endian PCM
};

// The last format there is; every value from Wav to it is a format.
inline constexpr AudioFormat LastAudioFormat = AudioFormat::Aiff;

}  // namespace tonerender
