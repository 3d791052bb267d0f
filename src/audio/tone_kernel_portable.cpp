// The portable kernel of ToneGroup: generic vectors of four doubles, which
// every target compiles to what it has, and scalar chains for the few tones
// that compute their own envelope.

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "audio/tone.h"
#include "audio/tone_kernels.h"
#include "audio/tone_multiplying_step.h"

namespace tonerender::tone_kernels {
namespace {

// The generic vectors: the compiler maps four-lane vectors onto AVX registers,
// pairs of SSE2 registers, or whatever the target has.
using Doubles = double __attribute__((vector_size(32)));
using Floats = float __attribute__((vector_size(16)));
using Ints = std::int32_t __attribute__((vector_size(16)));

// The portable kernel takes a group two vectors at a time, each pair over the
// whole stretch: on a baseline x86-64 two vectors' w, x and y take twelve of
// the sixteen SSE2 registers, and more vectors at once spill them on every
// step, which made a group of 32 tones in one pass clearly slower than in
// pairs (figures: bench/NOTES.md).
constexpr std::size_t PortablePass = 2;

// Vectors [begin, end) of the group, every lane's output into outputs[lane]
// when there is one.
void RunPortableVectors(State& state, std::size_t begin, std::size_t end, std::span<const double> envelope,
                        std::size_t first, std::span<std::int16_t* const> outputs) {
  std::array<Doubles, PortablePass> w{};
  std::array<Doubles, PortablePass> x{};
  std::array<Doubles, PortablePass> y{};
  const std::size_t vectors = end - begin;
  for (std::size_t v = 0; v < vectors; ++v) {
    std::memcpy(&w[v], &state.w[(begin + v) * VectorLanes], sizeof w[v]);
    std::memcpy(&x[v], &state.x[(begin + v) * VectorLanes], sizeof x[v]);
    std::memcpy(&y[v], &state.y[(begin + v) * VectorLanes], sizeof y[v]);
  }
  const std::size_t lane = begin * VectorLanes;
  const std::size_t lanes = std::min(vectors * VectorLanes, outputs.size() - std::min(outputs.size(), lane));
  std::array<std::int32_t, PortablePass * VectorLanes> rounded{};
  for (std::size_t i = 0; i < envelope.size(); ++i) {
    const Doubles e = Doubles{} + envelope[i];
    for (std::size_t v = 0; v < vectors; ++v) {
      const Floats new_y = __builtin_convertvector(y[v] + (w[v] * x[v]) * e, Floats);
      y[v] = __builtin_convertvector(new_y, Doubles);
      const Floats new_x = __builtin_convertvector(x[v] - (w[v] * y[v]) / e, Floats);
      x[v] = __builtin_convertvector(new_x, Doubles);
      // A true comparison is -1 in every bit.
      const Ints whole = __builtin_convertvector(new_y, Ints);
      const Floats fraction = new_y - __builtin_convertvector(whole, Floats);
      const Ints sum = whole - (fraction >= 0.5f) + (fraction <= -0.5f);
      for (std::size_t l = 0; l < VectorLanes; ++l) rounded[v * VectorLanes + l] = sum[l];
    }
    for (std::size_t l = 0; l < lanes; ++l) {
      outputs[lane + l][first + i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(rounded[l]));
    }
  }
  for (std::size_t v = 0; v < vectors; ++v) {
    std::memcpy(&state.x[(begin + v) * VectorLanes], &x[v], sizeof x[v]);
    std::memcpy(&state.y[(begin + v) * VectorLanes], &y[v], sizeof y[v]);
  }
}

// y rounded half away from zero as the vector kernels do it, its low 16 bits.
inline std::int16_t LowBitsRoundedHalfAway(float y) {
  const auto whole = static_cast<std::int32_t>(y);
  const float fraction = y - static_cast<float>(whole);
  const std::int32_t rounded = whole + (fraction >= 0.5f ? 1 : 0) - (fraction <= -0.5f ? 1 : 0);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(rounded));
}

// Lanes [0, Lanes) of a group, each chain in scalar doubles with the
// multiplying step (audio/tone_multiplying_step.h), its factors from the
// tables: with a few chains, a vector's conversions to and from single cost
// more than they share (figures: bench/NOTES.md).
template <std::size_t Lanes>
void RunScalarLanesComputingEnvelope(State& state, float note_length, std::size_t first, std::size_t count,
                                     std::span<std::int16_t* const> outputs, std::size_t output_first) {
  std::array<double, Lanes> w{};
  std::array<double, Lanes> x{};
  std::array<double, Lanes> y{};
  for (std::size_t l = 0; l < Lanes; ++l) {
    w[l] = state.w[l];
    x[l] = state.x[l];
    y[l] = state.y[l];
  }
  std::array<std::int16_t*, Lanes> out{};  // null: a lane whose samples are dropped
  std::copy_n(outputs.begin(), std::min(Lanes, outputs.size()), out.begin());
  const double rate = EnvelopeRate(note_length);
  const LowFactors low(rate, first, count);
  const std::size_t end = first + count;
  for (std::size_t k = first; k < end;) {
    const std::size_t block = k / FactorBlock * FactorBlock;
    const double high = SplitFactor(rate, block);
    std::array<double, Lanes> w_high{};
    std::array<double, Lanes> w_over_high{};
    for (std::size_t l = 0; l < Lanes; ++l) {
      w_high[l] = w[l] * high;
      w_over_high[l] = w[l] / high;
    }
    for (const std::size_t block_end = std::min(end, block + FactorBlock); k < block_end; ++k) {
      const std::size_t i = k - block;
      for (std::size_t l = 0; l < Lanes; ++l) {
        const double term_y = x[l] * (w_high[l] * low.factor[i]);
        const double sum_y = y[l] + term_y;
        float new_y = static_cast<float>(sum_y);
        if (!RoundsAsExact(sum_y, term_y)) [[unlikely]] {
          new_y = ExactYHalf(w[l], x[l], y[l], k, note_length);
        }
        y[l] = new_y;
        const double term_x = y[l] * (w_over_high[l] * low.inverse[i]);
        const double sum_x = x[l] - term_x;
        float new_x = static_cast<float>(sum_x);
        if (!RoundsAsExact(sum_x, term_x)) [[unlikely]] {
          new_x = ExactXHalf(w[l], x[l], y[l], k, note_length);
        }
        x[l] = new_x;
        if (out[l] != nullptr) out[l][k - output_first] = LowBitsRoundedHalfAway(new_y);
      }
    }
  }
  for (std::size_t l = 0; l < Lanes; ++l) {
    state.x[l] = x[l];
    state.y[l] = y[l];
  }
}

// One instance per number of lanes, each with its chains in registers.
template <std::size_t... Counts>
void RunScalarLanesFor(State& state, std::size_t lanes, float note_length, std::size_t first,
                       std::size_t count, std::span<std::int16_t* const> outputs, std::size_t output_first,
                       std::index_sequence<Counts...> /*counts*/) {
  using Run = void (*)(State&, float, std::size_t, std::size_t, std::span<std::int16_t* const>, std::size_t);
  static constexpr std::array<Run, sizeof...(Counts)> runs = {
      &RunScalarLanesComputingEnvelope<Counts + 1>...};
  runs[lanes - 1](state, note_length, first, count, outputs, output_first);
}

}  // namespace

void RunPortable(State& state, std::size_t vectors, std::span<const double> envelope, std::size_t first,
                 std::span<std::int16_t* const> outputs) {
  for (std::size_t begin = 0; begin < vectors; begin += PortablePass) {
    RunPortableVectors(state, begin, std::min(vectors, begin + PortablePass), envelope, first, outputs);
  }
}

void RunScalarComputingEnvelope(State& state, std::size_t lanes, float note_length, std::size_t first,
                                std::size_t count, std::span<std::int16_t* const> outputs,
                                std::size_t output_first) {
  RunScalarLanesFor(state, lanes, note_length, first, count, outputs, output_first,
                    std::make_index_sequence<VectorLanes>{});
}

}  // namespace tonerender::tone_kernels
