// The C++ interface: each call plans the score afresh and keeps nothing.

#include "tonerender/tonerender.h"

#include <algorithm>
#include <array>

#include "audio/sample_bytes.h"
#include "audio/wav_header.h"
#include "explain/field_explainer.h"
#include "library/in_memory_wav.h"
#include "render/score_walk.h"
#include "score/score_reader.h"
#include "score/tables.h"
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

// WalkScore over a line of UTF-8 bytes, decoded a piece at a time: the memory
// it takes is the same whatever the line's length. Of each field only as many
// units are kept as the longest token that means anything has, and one more:
// any longer field means nothing, whatever it holds.
template <typename ToneFn>
void WalkScoreBytes(std::string_view line, const Tables& tables, ToneFn&& tone) {
  constexpr std::size_t PieceBytes = 4096;
  // Every token of the tables has at most 3 units (L16, Cs6, ...).
  constexpr std::size_t KeptUnits = 4;
  Durations durations;
  std::array<char16_t, KeptUnits> field{};
  std::size_t field_units = 0;  // up to KeptUnits
  const auto end_field = [&] {
    const TokenMeaning& meaning = tables.MeaningOf(TextView(field.data(), field_units));
    ApplyMeaning(durations, meaning);
    tone(meaning.note_hz, durations.current_duration);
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
  WalkScoreBytes(FirstLine(score), BuiltInTables(), [&](float frequency, float duration) {
    if (frequency > 0.0f) size += 2 * NoteSampleCount(duration);
  });
  return size;
}

std::vector<TokenEffect> ExplainScore(std::string_view score) {
  const Text line = DecodeUtf8Line(FirstLine(score));
  std::vector<TokenEffect> effects;
  effects.reserve(FieldCount(line));
  ExplainFields(line, BuiltInTables(), [&](const FieldExplanation& field) {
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
