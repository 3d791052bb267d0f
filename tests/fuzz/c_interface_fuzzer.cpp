// The C interface over any score: the WAV file's length is what
// tonerender_wav_size says; its header holds the fields of a mono 16-bit
// 44100 Hz PCM file with both sizes worked out from that length; the samples
// of tonerender_render_samples are the WAV's data byte for byte, and so is the
// file rendered with progress, whose last call reaches its total; and the
// explained notes' first_sample and sample_count tile the samples from 0, in
// order, with no gap and no overlap, while every other field claims none.
//
// Scores whose file would pass RenderBudget bytes are only sized and
// explained, not rendered: a few bytes of score can ask for minutes of sound.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tonerender/tonerender_c.h"

namespace {

constexpr std::uint64_t RenderBudget = std::uint64_t{1} << 17;

// Everything of the header but the two size fields, as every file has it.
constexpr unsigned char FixedHeader[44] = {
    'R', 'I', 'F',  'F',  0, 0, 0,    0,    'W', 'A', 'V', 'E', 'f',  'm', 't', ' ', 0x10, 0,   0, 0, 1, 0,
    1,   0,   0x44, 0xAC, 0, 0, 0x88, 0x58, 1,   0,   2,   0,   0x10, 0,   'd', 'a', 't',  'a', 0, 0, 0, 0};

std::uint32_t U32At(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint32_t SizeField(std::uint64_t value) {
  return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

void Check(bool holds) {
  if (!holds) std::abort();
}

struct Progress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t calls = 0;
  bool ordered = true;  // done never falls, total never changes
};

void OnProgress(void* context, std::uint64_t done, std::uint64_t total) {
  auto& progress = *static_cast<Progress*>(context);
  if (progress.calls > 0 && (done < progress.done || total != progress.total)) progress.ordered = false;
  progress.done = done;
  progress.total = total;
  ++progress.calls;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* score = reinterpret_cast<const char*>(data);

  std::uint64_t wav_size = 0;
  Check(tonerender_wav_size(score, size, &wav_size) == 0);
  Check(wav_size >= 44 && wav_size % 2 == 0);

  tonerender_token_effect* effects = nullptr;
  std::size_t effect_count = 0;
  Check(tonerender_explain_score(score, size, &effects, &effect_count) == 0);
  Check(effect_count >= 1);  // every line has at least one field
  std::uint64_t next_sample = 0;
  for (std::size_t i = 0; i < effect_count; ++i) {
    const tonerender_token_effect& effect = effects[i];
    if (effect.kind == TONERENDER_TOKEN_NOTE) {
      Check(effect.sample_count >= 1 && effect.first_sample == next_sample);
      next_sample += effect.sample_count;
    } else {
      Check(effect.sample_count == 0 && effect.first_sample == 0);
    }
  }
  tonerender_free(effects);
  Check(wav_size == 44 + 2 * next_sample);
  if (wav_size > RenderBudget) return 0;

  unsigned char* wav = nullptr;
  std::size_t wav_bytes = 0;
  Check(tonerender_render_wav(score, size, &wav, &wav_bytes) == 0);
  Check(wav_bytes == wav_size);
  Check(std::memcmp(wav, FixedHeader, 4) == 0 && std::memcmp(wav + 8, FixedHeader + 8, 32) == 0);
  Check(U32At(wav + 4) == SizeField(wav_size - 8) && U32At(wav + 40) == SizeField(wav_size - 44));

  std::int16_t* samples = nullptr;
  std::size_t sample_count = 0;
  Check(tonerender_render_samples(score, size, &samples, &sample_count) == 0);
  Check(sample_count == next_sample);
  Check(sample_count == 0 || std::memcmp(samples, wav + 44, 2 * sample_count) == 0);
  tonerender_free(samples);

  Progress progress;
  unsigned char* reported = nullptr;
  std::size_t reported_bytes = 0;
  Check(tonerender_render_wav_progress(score, size, &reported, &reported_bytes, OnProgress, &progress) == 0);
  Check(reported_bytes == wav_bytes && std::memcmp(reported, wav, wav_bytes) == 0);
  Check(progress.calls >= 1 && progress.ordered && progress.done == progress.total);
  tonerender_free(reported);
  tonerender_free(wav);
  return 0;
}
