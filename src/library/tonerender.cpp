// The C++ interface: each call plans the score afresh and keeps nothing.

#include "tonerender/tonerender.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "audio/sample_bytes.h"
#include "audio/wav_header.h"
#include "explain/field_explainer.h"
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

}  // namespace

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
