#include "audio/tone_group.h"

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

namespace {

using Floats = float __attribute__((vector_size(16)));
using Ints = std::int32_t __attribute__((vector_size(16)));

}  // namespace

ToneGroup::ToneGroup(std::span<const float> frequencies)
    : vectors_((frequencies.size() + VectorLanes - 1) / VectorLanes) {
  assert(!frequencies.empty() && frequencies.size() <= ToneGroupWidth);
  for (std::size_t l = 0; l < ToneGroupWidth; ++l) {
    // Spare lanes repeat the first tone; their samples are dropped.
    state_.w[l / VectorLanes][l % VectorLanes] = OscillatorStep(frequencies[l < frequencies.size() ? l : 0]);
    state_.x[l / VectorLanes][l % VectorLanes] = StartAmplitude;
  }
}

void ToneGroup::Render(std::span<const double> envelope, std::size_t first,
                       std::span<std::int16_t* const> outputs) {
  assert(outputs.size() <= vectors_ * VectorLanes);
  Run(state_, vectors_, envelope, first, outputs);
}

// All chains of a group advance together, one sample per step; several
// independent vectors hide the latency of each chain's division. The
// compiler maps the four-lane vectors onto AVX registers, or pairs of SSE2
// registers in the baseline clone; the stores into float keep each chain's
// single-precision state exact.
TONERENDER_CLONES void ToneGroup::Run(State& state, std::size_t vectors, std::span<const double> envelope,
                                      std::size_t first, std::span<std::int16_t* const> outputs) {
  std::array<Doubles, MaxVectors> x = state.x;
  std::array<Doubles, MaxVectors> y = state.y;
  std::array<std::int32_t, ToneGroupWidth> rounded{};
  for (std::size_t i = 0; i < envelope.size(); ++i) {
    const Doubles e = Doubles{} + envelope[i];
    for (std::size_t v = 0; v < vectors; ++v) {
      const Doubles& w = state.w[v];
      const Floats new_y = __builtin_convertvector(y[v] + (w * x[v]) * e, Floats);
      y[v] = __builtin_convertvector(new_y, Doubles);
      const Floats new_x = __builtin_convertvector(x[v] - (w * y[v]) / e, Floats);
      x[v] = __builtin_convertvector(new_x, Doubles);
      // Halves away from zero; |y| < 2^31 keeps the truncation defined. A
      // true comparison is -1 in every bit.
      const Ints whole = __builtin_convertvector(new_y, Ints);
      const Floats fraction = new_y - __builtin_convertvector(whole, Floats);
      const Ints sum = whole - (fraction >= 0.5f) + (fraction <= -0.5f);
      for (std::size_t l = 0; l < VectorLanes; ++l) rounded[v * VectorLanes + l] = sum[l];
    }
    for (std::size_t l = 0; l < outputs.size(); ++l) {
      outputs[l][first + i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(rounded[l]));
    }
  }
  state.x = x;
  state.y = y;
}

}  // namespace tonerender
