// The C++ interface: each call plans the score afresh and keeps nothing.

#include "tonerender/tonerender.h"

#include <algorithm>

#include "audio/wav_header.h"
#include "library/in_memory_wav.h"
#include "render/score_walk.h"
#include "score/score_reader.h"
#include "score/tables.h"
#include "score/text.h"
#include "score/token_meanings.h"
#include "score/utf8_decoder.h"

namespace tonerender {
namespace {

std::vector<std::uint8_t> RenderWavFile(std::string_view score, const RenderProgress* progress) {
  const TonePlan plan = PlanScore(score);
  std::vector<std::uint8_t> wav(BufferSize(PlanWavSize(plan)));
  WriteWavFile(plan, wav, progress);
  return wav;
}

// A step's value is non-zero exactly when the token is a key of that step's
// table (T1..T3, L1..L16); any other token that triggers a step sets 0.
TokenKind KindOf(const TokenMeaning& meaning) {
  if (meaning.tempo_step && meaning.whole_note > 0.0f) return TokenKind::Tempo;
  if (meaning.length_step && meaning.length_fraction > 0.0f) return TokenKind::Length;
  if (meaning.tempo_step || meaning.length_step) return TokenKind::ZeroDuration;
  return meaning.note_hz > 0.0f ? TokenKind::Note : TokenKind::Nothing;
}

// UTF-16 code units as UTF-8; a surrogate without its partner becomes U+FFFD.
std::string Utf8Of(TextView text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t value = text[i];
    if (value >= 0xD800 && value <= 0xDFFF) {
      const bool paired =
          value <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
      if (paired) {
        value = 0x10000 + ((value - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
      } else {
        value = 0xFFFD;
      }
    }
    if (value < 0x80) {
      utf8.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | (value >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
      utf8.push_back(static_cast<char>(0xE0 | (value >> 12)));
      utf8.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
      utf8.push_back(static_cast<char>(0xF0 | (value >> 18)));
      utf8.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
  }
  return utf8;
}

}  // namespace

std::vector<std::int16_t> RenderSamples(std::string_view score) {
  const TonePlan plan = PlanScore(score);
  const std::uint64_t count = PlanSampleCount(plan);
  std::vector<std::int16_t> samples(BufferSize(2 * count) / 2);
  // The samples are written as the bytes of their own int16_t objects.
  WriteSamples(plan, std::span(reinterpret_cast<std::uint8_t*>(samples.data()), 2 * samples.size()), 0,
               nullptr);
  return samples;
}

std::vector<std::uint8_t> RenderWav(std::string_view score) { return RenderWavFile(score, nullptr); }

std::vector<std::uint8_t> RenderWav(std::string_view score, const RenderProgress& progress) {
  return RenderWavFile(score, progress ? &progress : nullptr);
}

std::uint64_t WavSize(std::string_view score) {
  // Walked, not planned: no memory grows with the score.
  const Text line = DecodeUtf8Line(FirstLine(score));
  std::uint64_t size = HeaderSize;
  WalkScore(line, BuiltInTables(), [&](float frequency, float duration) {
    if (frequency > 0.0f) size += 2 * NoteSampleCount(duration);
  });
  return size;
}

std::vector<TokenEffect> ExplainScore(std::string_view score) {
  const Text line = DecodeUtf8Line(FirstLine(score));
  std::vector<TokenEffect> effects;
  effects.reserve(FieldCount(line));
  std::uint64_t next_sample = 0;
  WalkTokens(line, BuiltInTables(),
             [&](TextView token, const TokenMeaning& meaning, const Durations& durations) {
               TokenEffect& effect = effects.emplace_back();
               effect.token = Utf8Of(token);
               effect.kind = KindOf(meaning);
               effect.duration = durations.current_duration;
               if (meaning.note_hz > 0.0f) {
                 effect.frequency = meaning.note_hz;
                 effect.first_sample = next_sample;
                 effect.sample_count = NoteSampleCount(durations.current_duration);
                 next_sample += effect.sample_count;
               }
             });
  return effects;
}

}  // namespace tonerender
