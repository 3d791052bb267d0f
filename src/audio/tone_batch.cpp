#include "audio/tone_batch.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "audio/tone.h"

namespace tonerender {

void FillEnvelope(float note_length, std::int64_t first, std::span<double> out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = EnvelopeFactor(first + static_cast<std::int64_t>(i), note_length);
  }
}

std::vector<double> Envelope(float duration) {
  const float n = NoteLength(duration);
  std::vector<double> envelope(static_cast<std::size_t>(LastSampleIndex(n) + 1));
  FillEnvelope(n, 0, envelope);
  return envelope;
}

namespace {

// Four lanes of doubles; the compiler maps them onto AVX registers, or pairs
// of SSE2 registers in the baseline clone.
using Doubles = double __attribute__((vector_size(32)));
using Floats = float __attribute__((vector_size(16)));
using Ints = std::int32_t __attribute__((vector_size(16)));
constexpr std::size_t VectorLanes = 4;
constexpr std::size_t Vectors = ToneGroupWidth / VectorLanes;
static_assert(Vectors * VectorLanes == ToneGroupWidth);

// All chains of a group advance together, one sample per step; the several
// independent vectors hide the latency of each chain's division.
__attribute__((target_clones("avx2", "default"))) void RunLanes(const std::array<Doubles, Vectors>& w,
                                                                std::span<const double> envelope,
                                                                std::span<std::int16_t* const> outputs) {
  std::array<Doubles, Vectors> x{};
  std::array<Doubles, Vectors> y{};
  for (Doubles& lanes : x) lanes = Doubles{} + static_cast<double>(StartAmplitude);
  std::array<std::int32_t, ToneGroupWidth> rounded{};
  for (std::size_t k = 0; k < envelope.size(); ++k) {
    const Doubles e = Doubles{} + envelope[k];
    for (std::size_t v = 0; v < Vectors; ++v) {
      const Floats new_y = __builtin_convertvector(y[v] + (w[v] * x[v]) * e, Floats);
      y[v] = __builtin_convertvector(new_y, Doubles);
      const Floats new_x = __builtin_convertvector(x[v] - (w[v] * y[v]) / e, Floats);
      x[v] = __builtin_convertvector(new_x, Doubles);
      // Halves away from zero; |y| < 2^31 keeps the truncation defined. A
      // true comparison is -1 in every bit.
      const Ints whole = __builtin_convertvector(new_y, Ints);
      const Floats fraction = new_y - __builtin_convertvector(whole, Floats);
      const Ints sum = whole - (fraction >= 0.5f) + (fraction <= -0.5f);
      for (std::size_t l = 0; l < VectorLanes; ++l) rounded[v * VectorLanes + l] = sum[l];
    }
    for (std::size_t l = 0; l < outputs.size(); ++l) {
      outputs[l][k] = static_cast<std::int16_t>(static_cast<std::uint16_t>(rounded[l]));
    }
  }
}

}  // namespace

void RenderToneGroup(std::span<const float> frequencies, std::span<const double> envelope,
                     std::span<std::int16_t* const> outputs) {
  assert(!frequencies.empty() && frequencies.size() <= ToneGroupWidth);
  assert(outputs.size() == frequencies.size());
  std::array<Doubles, Vectors> w{};
  for (std::size_t l = 0; l < ToneGroupWidth; ++l) {
    // Spare lanes repeat the first tone; their samples are dropped.
    w[l / VectorLanes][l % VectorLanes] = OscillatorStep(frequencies[l < frequencies.size() ? l : 0]);
  }
  RunLanes(w, envelope, outputs);
}

}  // namespace tonerender
