#pragma once
// tonerender as a library: a score in, its samples, its WAV file, the same
// sound in another audio format (FLAC, Ogg Vorbis, Opus, MP3, AIFF), or its
// MIDI file out.
//
// A score is the bytes of a notes.txt file. Only its first line counts (up to
// the first CR, LF or NUL), decoded from UTF-8 and split at commas exactly as
// the tonerender program does, so every function here agrees with the file the
// program writes for the same bytes.
//
// Out of memory is std::bad_alloc; nothing else can fail but RenderMidi's
// std::length_error and the audio formats' std::system_error below. Calls
// share no state and may run on several threads at once.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tonerender/tonerender_export.h"
#include "tonerender/vocabulary.h"

namespace tonerender {

// The samples of the whole score, in order: what follows the 44-byte header.
TONERENDER_API std::vector<std::int16_t> RenderSamples(std::string_view score);

// The complete file the program writes for `score` when no older file stands
// at its path: the header, both size fields filled in (saturated at
// 0xFFFFFFFF as the program saturates them), then the samples little-endian.
TONERENDER_API std::vector<std::uint8_t> RenderWav(std::string_view score);

// Called now and then while a score renders: `done` of `total` units of work
// so far (total > 0; done rises to total, and the last call has done == total).
// It is called from the thread that called RenderWav only; an exception it
// throws leaves RenderWav. A unit is a byte: the file's bytes, plus two per
// sample of each distinct tone, rendered once while the file is put together.
using RenderProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// RenderWav, reporting its progress.
TONERENDER_API std::vector<std::uint8_t> RenderWav(std::string_view score, const RenderProgress& progress);

// The size in bytes of RenderWav(score), worked out without rendering.
TONERENDER_API std::uint64_t WavSize(std::string_view score);

// The Standard MIDI File the program writes for `score` with `-o FILE.mid`:
// format 0, one track, the same bytes on every platform (a tempo event for
// each tempo token, a note-on and note-off for each note, "P" as a rest, a
// note of zero duration as nothing). std::length_error when the track would
// outgrow a chunk's 32-bit length, which the program refuses too (EFBIG).
TONERENDER_API std::vector<std::uint8_t> RenderMidi(std::string_view score);

// The sound in an audio format (AudioFormat, tonerender/vocabulary.h): the
// bytes the program writes for `score` with `--format=NAME`, in memory,
// through a callback, or to a file at a path. WAV is RenderWav's bytes
// every way; FLAC decodes to exactly its samples. The encoded formats are
// made by encoding libraries that are loaded the first time a format needs
// one (libFLAC.so.12 for FLAC, libopusenc.so.0 for Opus, libsndfile.so.1 for
// Ogg Vorbis, MP3 and AIFF); no library is loaded for WAV. An Ogg Vorbis
// stream takes a serial number of libsndfile's choosing, as the program's
// does: those four bytes of each page, and its checksum, differ from call
// to call.
//
// Each call fails, before anything is rendered, with std::system_error
// when the format cannot be written here: its code() is
// std::errc::not_supported in a build that does not write the format (one for
// another system), ELIBACC when the format's library cannot be loaded, which
// what() names, as AudioFormatUnavailable does; std::errc::invalid_argument
// for a value that is no format. The code is the value the C interface's
// call returns.

// The format a name stands for, as the program's --format takes it: "wav",
// "flac", "ogg", "opus", "mp3", "aiff" (letter case counts); none for any
// other name.
TONERENDER_API std::optional<AudioFormat> AudioFormatNamed(std::string_view name);

// The format's name, as AudioFormatNamed takes it; empty for a value that is
// no format.
TONERENDER_API std::string_view AudioFormatName(AudioFormat format);

// Why the format cannot be written in this process, in one line that names
// what is missing ("libFLAC.so.12 is not installed (apt-get install
// libflac12)"); empty when it can. The first call for a format loads its
// library.
TONERENDER_API std::string_view AudioFormatUnavailable(AudioFormat format);

// The whole file of `score` in `format`, as the program writes it where no
// file stands. An encoding library that fails for a reason of its own is a
// std::system_error with code EIO.
TONERENDER_API std::vector<std::uint8_t> RenderFormat(std::string_view score, AudioFormat format);

// Receives the file's bytes in order, as they are made; called on the thread
// that called RenderFormatTo.
using WriteBytes = std::function<void(std::span<const std::uint8_t> bytes)>;

// The file of `score` in `format` handed to `write` from its first byte to
// its last, never going back, as the program writes it to a pipe
// (`-o - --format=NAME`): WAV's size fields are worked out up front (the
// bytes are RenderWav's), FLAC's stream header carries the sample count but
// no checksum. AIFF, whose header is filled in once its end is known, is put
// together in memory and handed over in one call at the end. An exception
// that `write` throws stops the render and leaves RenderFormatTo once the render
// has stopped; `write` is not called again.
TONERENDER_API void RenderFormatTo(std::string_view score, AudioFormat format, const WriteBytes& write);

// The file of `score` in `format` written at `path` by every rule of the
// program's output: an existing file is written in place, under a lock,
// and cut at its new end; where none stands, one is made (mode 0666 less
// the umask) that gets its name only once it is whole; a symbolic link
// on the way in a sticky directory everybody may write to is followed only
// when it belongs to this user or the directory's owner (else EACCES); a
// path that names a FIFO or another stream is written as RenderFormatTo writes.
// On a failure part-way, a file this call made never appears, and an
// older file keeps what reached it (for WAV, both size fields 0). A failure
// is a std::system_error whose code() is the errno and whose what() starts
// with the path. Not supported in a build without the POSIX files
// (std::errc::not_supported).
TONERENDER_API void RenderFormatFile(std::string_view score, const std::string& path, AudioFormat format);

// What a field of the score did and why (TokenKind, ExplainReason, NoField):
// tonerender/vocabulary.h, included above.

// The one sentence that says what a field with this reason did and why; empty
// for a value that is no reason.
TONERENDER_API std::string_view ReasonText(ExplainReason reason);

// The reason's stable kebab-case name ("silent-note"), for JSON and
// JavaScript; "none" for None, empty for a value that is no reason.
TONERENDER_API std::string_view ReasonName(ExplainReason reason);

// What one comma field of the score did.
struct TokenEffect {
  std::string token;  // the field as UTF-8; a lone surrogate becomes U+FFFD
  TokenKind kind = TokenKind::Nothing;
  float duration = 0.0f;           // the current duration after this token, seconds
  float frequency = 0.0f;          // Note: the tone's frequency in Hz; otherwise 0
  std::uint64_t first_sample = 0;  // Note: index of its first sample among all samples
  std::uint64_t sample_count = 0;  // Note: its number of samples (1 at duration 0); otherwise 0
  float whole_note = 0.0f;         // the whole note's duration after this token, seconds
  ExplainReason reason = ExplainReason::None;
  // When the duration after this field is 0: the index (from 0) of the field
  // that made it 0, this one or an earlier one; otherwise NoField.
  std::uint64_t zeroed_by = NoField;
  std::string suggestion;  // the token this field nearly is ("E2" for "e2"), as UTF-8; empty when none
};

// One entry per comma field of the first line, in order.
TONERENDER_API std::vector<TokenEffect> ExplainScore(std::string_view score);

}  // namespace tonerender
