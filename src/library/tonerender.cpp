// The C++ interface: each call plans the score afresh and keeps nothing.

#include "tonerender/tonerender.h"

#include <cerrno>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "audio/sample_bytes.h"
#include "audio/wav_header.h"
#include "encode/audio_format.h"
#include "explain/field_explainer.h"
#include "library/format_output.h"
#include "library/in_memory_wav.h"
#include "midi/midi_writer.h"
#include "render/score_walk.h"
#include "score/score_reader.h"
#include "score/text.h"
#include "score/token_meanings.h"
#include "score/utf8_decoder.h"
#include "score/utf8_encoder.h"

namespace tonerender {
namespace {

std::vector<std::uint8_t> RenderWavFile(std::string_view score, const RenderProgress* progress) {
  const TonePlan plan = PlanScore(score);
  std::vector<std::uint8_t> wav(BufferSize(PlanWavSize(plan)));
  WriteWavFile(plan, wav, progress);
  return wav;
}

// A failure of an audio format's call as the C++ interface reports it. A
// format that cannot be written is refused before its score is rendered,
// with the refusal's text as the path.
[[noreturn]] void Throw(const IoError& error) {
  if (error.error_number == ENOMEM) throw std::bad_alloc();
  throw std::system_error(error.error_number, std::generic_category(), error.path);
}

}  // namespace

std::optional<AudioFormat> AudioFormatNamed(std::string_view name) { return FormatNamed(name); }

std::string_view AudioFormatName(AudioFormat format) {
  for (const FormatName& entry : FormatNames()) {
    if (entry.format == format) return entry.name;
  }
  return {};
}

std::string_view AudioFormatUnavailable(AudioFormat format) { return AvailabilityOf(format).text; }

std::vector<std::uint8_t> RenderFormat(std::string_view score, AudioFormat format) {
  const TonePlan plan = PlanScore(score);
  std::vector<std::uint8_t> file;
  std::size_t size = 0;
  const GrowMemory grow = [&](std::size_t capacity) {
    file.resize(capacity);
    return file.data();
  };
  if (auto error = WriteFormatInMemory(plan, format, grow, size)) Throw(*error);
  file.resize(size);
  return file;
}

void RenderFormatTo(std::string_view score, AudioFormat format, const WriteBytes& write) {
  const TonePlan plan = PlanScore(score);
  std::exception_ptr thrown;
  // The exception stays here while the render stops: none passes through
  // the render or an encoding library.
  const TakeBytes take = [&](std::span<const std::uint8_t> bytes) {
    try {
      write(bytes);
      return 0;
    } catch (...) {
      thrown = std::current_exception();
      return ECANCELED;
    }
  };
  const std::optional<IoError> error = WriteFormatThrough(plan, format, take);
  if (thrown) std::rethrow_exception(thrown);
  if (error) Throw(*error);
}

void RenderFormatFile(std::string_view score, const std::string& path, AudioFormat format) {
  const TonePlan plan = PlanScore(score);
  if (auto error = WriteFormatFile(plan, format, path)) Throw(*error);
}

std::vector<std::int16_t> RenderSamples(std::string_view score) {
  const TonePlan plan = PlanScore(score);
  const std::uint64_t count = PlanSampleCount(plan);
  std::vector<std::int16_t> samples(BufferSize(2 * count) / 2);
  // The samples are written as the file's bytes into their own int16_t
  // objects, then read as values there.
  auto* bytes = reinterpret_cast<std::uint8_t*>(samples.data());
  WriteSamples(plan, std::span(bytes, 2 * samples.size()), 0, nullptr);
  FileOrderToValues(bytes, 2 * samples.size());
  return samples;
}

std::vector<std::uint8_t> RenderWav(std::string_view score) { return RenderWavFile(score, nullptr); }

std::vector<std::uint8_t> RenderWav(std::string_view score, const RenderProgress& progress) {
  return RenderWavFile(score, progress ? &progress : nullptr);
}

std::uint64_t WavSize(std::string_view score) {
  // Walked straight over the bytes, not decoded whole or planned: no memory
  // grows with the score.
  std::uint64_t size = HeaderSize;
  WalkScoreBytes(FirstLine(score), [&](float frequency, float duration) {
    if (frequency > 0.0f) size += 2 * NoteSampleCount(duration);
  });
  return size;
}

std::vector<std::uint8_t> RenderMidi(std::string_view score) {
  std::optional<std::vector<std::uint8_t>> midi = MidiFromScore(DecodeUtf8Line(FirstLine(score)));
  if (!midi) throw std::length_error("tonerender: the MIDI track would outgrow 4 GiB");
  return std::move(*midi);
}

std::vector<TokenEffect> ExplainScore(std::string_view score) {
  const Text line = DecodeUtf8Line(FirstLine(score));
  std::vector<TokenEffect> effects;
  effects.reserve(FieldCount(line));
  ExplainFields(line, [&](const FieldExplanation& field) {
    TokenEffect& effect = effects.emplace_back();
    effect.token = Utf8Of(field.token);
    effect.kind = field.kind;
    effect.duration = field.duration;
    effect.frequency = field.frequency;
    effect.first_sample = field.first_sample;
    effect.sample_count = field.sample_count;
    effect.whole_note = field.whole_note;
    effect.reason = field.reason;
    effect.zeroed_by = field.zeroed_by;
    if (!field.suggestion.empty()) effect.suggestion = Utf8Of(field.suggestion);
  });
  return effects;
}

}  // namespace tonerender
