// The C interface over the C++ one: every buffer comes from malloc, and out
// of memory becomes ENOMEM (a MIDI file too large for its chunk EFBIG) with
// the outputs left as they were.

#include "tonerender/tonerender_c.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "audio/sample_bytes.h"
#include "encode/audio_format.h"
#include "io/out_of_memory.h"
#include "library/format_output.h"
#include "library/in_memory_wav.h"
#include "midi/midi_writer.h"
#include "score/score_reader.h"
#include "score/utf8_decoder.h"
#include "tonerender/tonerender.h"
#include "tonerender/version.h"

namespace {

using tonerender::BufferSize;
using tonerender::TokenKind;

static_assert(static_cast<int>(TokenKind::Note) == TONERENDER_TOKEN_NOTE);
static_assert(static_cast<int>(TokenKind::Length) == TONERENDER_TOKEN_LENGTH);
static_assert(static_cast<int>(TokenKind::Tempo) == TONERENDER_TOKEN_TEMPO);
static_assert(static_cast<int>(TokenKind::ZeroDuration) == TONERENDER_TOKEN_ZERO_DURATION);
static_assert(static_cast<int>(TokenKind::Nothing) == TONERENDER_TOKEN_NOTHING);
static_assert(static_cast<int>(tonerender::ExplainReason::None) == TONERENDER_REASON_NONE);
static_assert(static_cast<int>(tonerender::ExplainReason::EmptyField) == TONERENDER_REASON_EMPTY_FIELD);
static_assert(static_cast<int>(tonerender::ExplainReason::Blank) == TONERENDER_REASON_BLANK);
static_assert(static_cast<int>(tonerender::ExplainReason::InvisibleCharacter) ==
              TONERENDER_REASON_INVISIBLE_CHARACTER);
static_assert(static_cast<int>(tonerender::ExplainReason::WrongCase) == TONERENDER_REASON_WRONG_CASE);
static_assert(static_cast<int>(tonerender::ExplainReason::SharpOrFlatSign) ==
              TONERENDER_REASON_SHARP_OR_FLAT_SIGN);
static_assert(static_cast<int>(tonerender::ExplainReason::NoteOutOfRange) ==
              TONERENDER_REASON_NOTE_OUT_OF_RANGE);
static_assert(static_cast<int>(tonerender::ExplainReason::NoSuchLength) == TONERENDER_REASON_NO_SUCH_LENGTH);
static_assert(static_cast<int>(tonerender::ExplainReason::NoSuchTempo) == TONERENDER_REASON_NO_SUCH_TEMPO);
static_assert(static_cast<int>(tonerender::ExplainReason::NotAToken) == TONERENDER_REASON_NOT_A_TOKEN);
static_assert(static_cast<int>(tonerender::ExplainReason::TempoPiece) == TONERENDER_REASON_TEMPO_PIECE);
static_assert(static_cast<int>(tonerender::ExplainReason::LengthPiece) == TONERENDER_REASON_LENGTH_PIECE);
static_assert(static_cast<int>(tonerender::ExplainReason::LengthOfZeroWholeNote) ==
              TONERENDER_REASON_LENGTH_OF_ZERO_WHOLE_NOTE);
static_assert(static_cast<int>(tonerender::ExplainReason::SilentNote) == TONERENDER_REASON_SILENT_NOTE);
static_assert(tonerender::NoField == TONERENDER_NO_FIELD);
static_assert(static_cast<int>(tonerender::AudioFormat::Wav) == TONERENDER_FORMAT_WAV);
static_assert(static_cast<int>(tonerender::AudioFormat::Flac) == TONERENDER_FORMAT_FLAC);
static_assert(static_cast<int>(tonerender::AudioFormat::Vorbis) == TONERENDER_FORMAT_OGG);
static_assert(static_cast<int>(tonerender::AudioFormat::Opus) == TONERENDER_FORMAT_OPUS);
static_assert(static_cast<int>(tonerender::AudioFormat::Mp3) == TONERENDER_FORMAT_MP3);
static_assert(static_cast<int>(tonerender::AudioFormat::Aiff) == TONERENDER_FORMAT_AIFF);

struct FreeBuffer {
  void operator()(void* buffer) const { std::free(buffer); }
};
using Buffer = std::unique_ptr<unsigned char, FreeBuffer>;

// A buffer of `size` bytes; a valid pointer to free even for 0 bytes.
Buffer Allocate(std::size_t size) {
  Buffer buffer(static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1)));
  if (!buffer) throw std::bad_alloc();
  return buffer;
}

std::string_view ScoreOf(const char* score, std::size_t score_size) {
  return score_size == 0 ? std::string_view() : std::string_view(score, score_size);
}

// Runs `body`: 0, or ENOMEM when memory ran out (io/out_of_memory.h).
template <typename Body>
[[nodiscard]] int Guarded(const Body& body) {
  return tonerender::UnlessOutOfMemory(
      [&] {
        body();
        return 0;
      },
      [] { return ENOMEM; });
}

int RenderWavTo(const char* score, std::size_t score_size, unsigned char** wav, std::size_t* wav_size,
                const tonerender::RenderProgress* progress) {
  return Guarded([&] {
    const tonerender::TonePlan plan = tonerender::PlanScore(ScoreOf(score, score_size));
    const std::size_t size = BufferSize(tonerender::PlanWavSize(plan));
    Buffer buffer = Allocate(size);
    tonerender::WriteWavFile(plan, std::span(buffer.get(), size), progress);
    *wav = buffer.release();
    *wav_size = size;
  });
}

// The format numbered `format`, or none.
std::optional<tonerender::AudioFormat> FormatNumbered(int format) {
  if (format < 0 || format > static_cast<int>(tonerender::LastAudioFormat)) return std::nullopt;
  return static_cast<tonerender::AudioFormat>(format);
}

// Runs `write_format`, which returns the failure of an audio format's call or
// nothing: 0, or the failure's errno (ENOMEM when memory ran out), EINVAL for
// a number that is no format.
template <typename WriteFormat>
[[nodiscard]] int FormatCall(int format, const WriteFormat& write_format) {
  const std::optional<tonerender::AudioFormat> chosen = FormatNumbered(format);
  if (!chosen) return EINVAL;
  int status = 0;
  const int guarded = Guarded([&] {
    if (const std::optional<tonerender::IoError> error = write_format(*chosen)) status = error->error_number;
  });
  return guarded != 0 ? guarded : status;
}

}  // namespace

extern "C" {

int tonerender_render_wav(const char* score, size_t score_size, unsigned char** wav, size_t* wav_size) {
  return RenderWavTo(score, score_size, wav, wav_size, nullptr);
}

int tonerender_render_wav_progress(const char* score, size_t score_size, unsigned char** wav,
                                   size_t* wav_size, tonerender_progress_fn progress, void* context) {
  if (progress == nullptr) return RenderWavTo(score, score_size, wav, wav_size, nullptr);
  const tonerender::RenderProgress report = [&](std::uint64_t done, std::uint64_t total) {
    progress(context, done, total);
  };
  return RenderWavTo(score, score_size, wav, wav_size, &report);
}

int tonerender_render_midi(const char* score, size_t score_size, unsigned char** midi, size_t* midi_size) {
  bool too_large = false;
  const int status = Guarded([&] {
    const std::optional<std::vector<std::uint8_t>> file = tonerender::MidiFromScore(
        tonerender::DecodeUtf8Line(tonerender::FirstLine(ScoreOf(score, score_size))));
    if (!file) {
      too_large = true;
      return;
    }
    Buffer buffer = Allocate(file->size());
    std::copy(file->begin(), file->end(), buffer.get());
    *midi = buffer.release();
    *midi_size = file->size();
  });
  return too_large ? EFBIG : status;
}

int tonerender_render_samples(const char* score, size_t score_size, int16_t** samples, size_t* count) {
  return Guarded([&] {
    const tonerender::TonePlan plan = tonerender::PlanScore(ScoreOf(score, score_size));
    const std::size_t size = BufferSize(2 * tonerender::PlanSampleCount(plan));
    Buffer buffer = Allocate(size);
    tonerender::WriteSamples(plan, std::span(buffer.get(), size), 0, nullptr);
    tonerender::FileOrderToValues(buffer.get(), size);
    // malloc's memory is suitably aligned for int16_t, and the samples are
    // now the bytes of int16_t values.
    *samples = reinterpret_cast<int16_t*>(buffer.release());
    *count = size / 2;
  });
}

int tonerender_wav_size(const char* score, size_t score_size, uint64_t* size) {
  return Guarded([&] { *size = tonerender::WavSize(ScoreOf(score, score_size)); });
}

int tonerender_explain_score(const char* score, size_t score_size, tonerender_token_effect** effects,
                             size_t* count) {
  return Guarded([&] {
    const std::vector<tonerender::TokenEffect> explained =
        tonerender::ExplainScore(ScoreOf(score, score_size));
    // The entries, then every token's text and suggestion, in one block.
    std::size_t text_bytes = 0;
    for (const tonerender::TokenEffect& effect : explained) {
      text_bytes += effect.token.size() + effect.suggestion.size();
    }
    const std::size_t entry_bytes = explained.size() * sizeof(tonerender_token_effect);
    Buffer buffer = Allocate(BufferSize(std::uint64_t{entry_bytes} + text_bytes));
    auto* entries = reinterpret_cast<tonerender_token_effect*>(buffer.get());
    unsigned char* text = buffer.get() + entry_bytes;
    for (std::size_t i = 0; i < explained.size(); ++i) {
      const tonerender::TokenEffect& effect = explained[i];
      const auto* token = reinterpret_cast<const char*>(text);
      text = std::copy(effect.token.begin(), effect.token.end(), text);
      const auto* suggestion = reinterpret_cast<const char*>(text);
      text = std::copy(effect.suggestion.begin(), effect.suggestion.end(), text);
      entries[i] = tonerender_token_effect{token,
                                           effect.token.size(),
                                           static_cast<int>(effect.kind),
                                           effect.duration,
                                           effect.frequency,
                                           effect.first_sample,
                                           effect.sample_count,
                                           effect.whole_note,
                                           static_cast<int>(effect.reason),
                                           effect.zeroed_by,
                                           suggestion,
                                           effect.suggestion.size()};
    }
    *effects = entries;
    static_cast<void>(buffer.release());
    *count = explained.size();
  });
}

const char* tonerender_reason_text(int reason) {
  if (reason < 0 || reason > static_cast<int>(tonerender::LastExplainReason)) return nullptr;
  // The texts are literals: each ends with its NUL.
  return tonerender::ReasonText(static_cast<tonerender::ExplainReason>(reason)).data();
}

const char* tonerender_reason_name(int reason) {
  if (reason < 0 || reason > static_cast<int>(tonerender::LastExplainReason)) return nullptr;
  return tonerender::ReasonName(static_cast<tonerender::ExplainReason>(reason)).data();
}

int tonerender_format_named(const char* name, size_t name_size, int* format) {
  const std::optional<tonerender::AudioFormat> named = tonerender::FormatNamed(ScoreOf(name, name_size));
  if (!named) return EINVAL;
  *format = static_cast<int>(*named);
  return 0;
}

const char* tonerender_format_name(int format) {
  const std::optional<tonerender::AudioFormat> chosen = FormatNumbered(format);
  if (!chosen) return nullptr;
  // The names are literals: each ends with its NUL.
  return tonerender::AudioFormatName(*chosen).data();
}

const char* tonerender_format_unavailable(int format) {
  const std::optional<tonerender::AudioFormat> chosen = FormatNumbered(format);
  if (!chosen) return nullptr;
  // The texts are literals or strings that live as long as the library.
  const std::string_view text = tonerender::AvailabilityOf(*chosen).text;
  return text.empty() ? nullptr : text.data();
}

int tonerender_render_format(const char* score, size_t score_size, int format, unsigned char** bytes,
                             size_t* size) {
  return FormatCall(format, [&](tonerender::AudioFormat chosen) -> std::optional<tonerender::IoError> {
    const tonerender::TonePlan plan = tonerender::PlanScore(ScoreOf(score, score_size));
    Buffer buffer;
    const tonerender::GrowMemory grow = [&](std::size_t capacity) {
      void* const larger = std::realloc(buffer.get(), capacity > 0 ? capacity : 1);
      if (larger == nullptr) throw std::bad_alloc();
      static_cast<void>(buffer.release());
      buffer.reset(static_cast<unsigned char*>(larger));
      return buffer.get();
    };
    std::size_t length = 0;
    if (auto error = tonerender::WriteFormatInMemory(plan, chosen, grow, length)) return error;
    if (!buffer) buffer = Allocate(0);
    *bytes = buffer.release();
    *size = length;
    return std::nullopt;
  });
}

int tonerender_render_format_to(const char* score, size_t score_size, int format, tonerender_write_fn write,
                                void* context) {
  if (write == nullptr) return EINVAL;
  return FormatCall(format, [&](tonerender::AudioFormat chosen) {
    const tonerender::TonePlan plan = tonerender::PlanScore(ScoreOf(score, score_size));
    const tonerender::TakeBytes take = [&](std::span<const std::uint8_t> bytes) {
      return write(context, bytes.data(), bytes.size());
    };
    return tonerender::WriteFormatThrough(plan, chosen, take);
  });
}

int tonerender_render_format_file(const char* score, size_t score_size, const char* path, int format) {
  if (path == nullptr) return EINVAL;
  return FormatCall(format, [&](tonerender::AudioFormat chosen) {
    const tonerender::TonePlan plan = tonerender::PlanScore(ScoreOf(score, score_size));
    return tonerender::WriteFormatFile(plan, chosen, path);
  });
}

void tonerender_free(void* buffer) { std::free(buffer); }

const char* tonerender_version(void) { return TONERENDER_VERSION_STRING; }

}  // extern "C"
