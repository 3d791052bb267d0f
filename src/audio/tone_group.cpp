#include "audio/tone_group.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <utility>

#include "audio/round_half_away.h"
#include "audio/tone.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "audio/rounded_to_single.h"
#endif

namespace tonerender {

void FillEnvelope(float note_length, std::int64_t first, std::span<double> out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = EnvelopeFactor(first + static_cast<std::int64_t>(i), note_length);
  }
}

namespace {

using State = ToneGroup::State;
constexpr std::size_t VectorLanes = ToneGroup::VectorLanes;

// Every kernel does, on every lane and for every factor e of the envelope,
// exactly this, in doubles, each result rounded to single where it is stored:
//   y = float(y + (w * x) * e)
//   x = float(x - (w * y) / e)
//   sample = the low 16 bits of y rounded half away from zero
// where w * x and w * y, products of two singles, are exact. The rounding
// truncates (|y| < 2^31 keeps that defined), then steps one away from zero
// when the fraction left, which is exact in single, is at least one half.

// The generic vectors: the compiler maps four-lane vectors onto AVX registers,
// pairs of SSE2 registers, or whatever the target has.
using Doubles = double __attribute__((vector_size(32)));
using Floats = float __attribute__((vector_size(16)));
using Ints = std::int32_t __attribute__((vector_size(16)));

// The portable kernel takes a group two vectors at a time, each pair over the
// whole stretch: on a baseline x86-64 two vectors' w, x and y take twelve of
// the sixteen SSE2 registers, and more vectors at once spill them on every
// step (32 tones in one pass: 5.9 ns a sample; in pairs: 4.1).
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

void RunPortable(State& state, std::size_t vectors, std::span<const double> envelope, std::size_t first,
                 std::span<std::int16_t* const> outputs) {
  for (std::size_t begin = 0; begin < vectors; begin += PortablePass) {
    RunPortableVectors(state, begin, std::min(vectors, begin + PortablePass), envelope, first, outputs);
  }
}

// Calls step(e, i) for i = 0 .. count - 1 with e = EnvelopeFactor(first + i,
// note_length). Each factor is a call into the C library's exp, across which
// no register keeps its value: two factors, then the two steps that take
// them, put the chains' state on the stack and back once every two steps,
// and the processor runs the next two exponentials while the chains wait on
// their divisions (one tone: 12.8 ns a step; 13.6 with one factor before
// every step, 13.8 and 15.2 with four and eight before as many steps).
template <typename Step>
__attribute__((always_inline)) inline void StepsComputingEnvelope(float note_length, std::size_t first,
                                                                  std::size_t count, Step&& step) {
  const auto k = [first](std::size_t i) { return static_cast<std::int64_t>(first + i); };
  std::size_t i = 0;
  for (; i + 2 <= count; i += 2) {
    const double e0 = EnvelopeFactor(k(i), note_length);
    const double e1 = EnvelopeFactor(k(i + 1), note_length);
    step(e0, i);
    step(e1, i + 1);
  }
  if (i < count) step(EnvelopeFactor(k(i), note_length), i);
}

// y rounded half away from zero as the vector kernels do it, its low 16 bits.
inline std::int16_t LowBitsRoundedHalfAway(float y) {
  const auto whole = static_cast<std::int32_t>(y);
  const float fraction = y - static_cast<float>(whole);
  const std::int32_t rounded = whole + (fraction >= 0.5f ? 1 : 0) - (fraction <= -0.5f ? 1 : 0);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(rounded));
}

// Lanes [0, Lanes) of a group, each chain in scalar doubles, computing the
// envelope on the way: with a few chains, a vector's conversions to and from
// single cost more than they share (one chain over stored factors: 10.8 ns a
// step in scalars, 13.6 in an AVX2 vector).
template <std::size_t Lanes>
void RunScalarLanesComputingEnvelope(State& state, float note_length, std::size_t first, std::size_t count,
                                     std::span<std::int16_t* const> outputs) {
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
  StepsComputingEnvelope(note_length, first, count, [&](double e, std::size_t i) {
    for (std::size_t l = 0; l < Lanes; ++l) {
      const auto new_y = static_cast<float>(y[l] + (w[l] * x[l]) * e);
      y[l] = new_y;
      x[l] = static_cast<float>(x[l] - (w[l] * y[l]) / e);
      if (out[l] != nullptr) out[l][first + i] = LowBitsRoundedHalfAway(new_y);
    }
  });
  for (std::size_t l = 0; l < Lanes; ++l) {
    state.x[l] = x[l];
    state.y[l] = y[l];
  }
}

// One instance per number of lanes, each with its chains in registers.
template <std::size_t... Counts>
void RunScalarComputingEnvelope(State& state, std::size_t lanes, float note_length, std::size_t first,
                                std::size_t count, std::span<std::int16_t* const> outputs,
                                std::index_sequence<Counts...> /*counts*/) {
  using Run = void (*)(State&, float, std::size_t, std::size_t, std::span<std::int16_t* const>);
  static constexpr std::array<Run, sizeof...(Counts)> runs = {
      &RunScalarLanesComputingEnvelope<Counts + 1>...};
  runs[lanes - 1](state, note_length, first, count, outputs);
}

#if defined(__x86_64__)

// The AVX2 kernel runs the chains for a block of steps, keeping each new y in
// a small buffer, then rounds the buffer eight lanes at a time and turns each
// 8 x 8 square of 16-bit samples (steps by tones) into eight stores of eight
// consecutive samples of one tone.
constexpr std::size_t BlockSteps = 8;
constexpr std::size_t SquareLanes = 8;  // lanes of one rounding and one transpose
using YBlock = std::array<std::array<float, ToneGroupWidth>, BlockSteps>;

// Up to this many vectors the chains round with RoundedToSingle, more through
// single precision and back. Few vectors wait on one step's latency, which the
// integer rounding shortens (the arithmetic alone, one core: one tone 13.2 ->
// 10.3 ns a step, 16 tones 0.85 -> 0.74 ns a sample, 20 tones 0.70 -> 0.64).
// Many vectors are bound by throughput, where the conversions' fewer
// operations do as well or better (24 tones: 0.595 ns a sample converting,
// 0.603 in integers; 32 tones: 0.54 converting, 0.56-0.59 in integers).
constexpr std::size_t IntegerRoundingVectors = 5;

// `count` steps (at most BlockSteps) of the first Vectors vectors; y of step s
// into block[s]. All Vectors vectors are independent: their steps overlap in
// the processor, several divisions in flight at once.
template <std::size_t Vectors>
__attribute__((target("avx2"), always_inline)) inline void Steps(const State& state, __m256d (&x)[Vectors],
                                                                 __m256d (&y)[Vectors],
                                                                 const double* envelope, std::size_t count,
                                                                 YBlock& block) {
  for (std::size_t s = 0; s < count; ++s) {
    const __m256d e = _mm256_broadcast_sd(envelope + s);
#pragma GCC unroll 8
    for (std::size_t v = 0; v < Vectors; ++v) {
      const __m256d w = _mm256_load_pd(&state.w[v * VectorLanes]);
      const __m256d new_y = _mm256_add_pd(y[v], _mm256_mul_pd(_mm256_mul_pd(w, x[v]), e));
      if constexpr (Vectors <= IntegerRoundingVectors) {
        y[v] = RoundedToSingle(new_y);
        x[v] = RoundedToSingle(_mm256_sub_pd(x[v], _mm256_div_pd(_mm256_mul_pd(w, y[v]), e)));
        // Exact: y already is a single.
        _mm_store_ps(&block[s][v * VectorLanes], _mm256_cvtpd_ps(y[v]));
      } else {
        const __m128 single_y = _mm256_cvtpd_ps(new_y);
        y[v] = _mm256_cvtps_pd(single_y);
        x[v] =
            _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_sub_pd(x[v], _mm256_div_pd(_mm256_mul_pd(w, y[v]), e))));
        _mm_store_ps(&block[s][v * VectorLanes], single_y);
      }
    }
  }
}

// Block lanes [lane, lane + 8) of step s. The two halves are loaded as the
// chains stored them, four lanes at a time: a 32-byte load of two 16-byte
// stores still in flight cannot take its data from them and waits for both
// to reach the cache, which kept the rounding from starting until the steps
// before it were done.
__attribute__((target("avx2"), always_inline)) inline __m256 EightLanes(const YBlock& block, std::size_t s,
                                                                        std::size_t lane) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(&block[s][lane])),
                              _mm_load_ps(&block[s][lane + VectorLanes]), 1);
}

// The rounded y of lanes [lane, lane + 8) at steps s and s + 1 as 16-bit
// samples: the pack works per 128-bit half, giving step s's tones 0-3, then
// step s + 1's tones 0-3 in the low half, the same for tones 4-7 in the high.
// The pack saturates, which gives the low 16 bits of every rounded y within
// -32768..32767: every reachable sample is (RenderTone's lie within
// -32304..32301, tests/audio/tone_golden_test.cpp), and a y beyond would make
// this kernel differ from RenderTone, which the every-reachable-tone test
// compares sample for sample. Masking the low bits first cost two more
// operations a pair of rows on the pipes the chains keep busy (32 tones:
// 0.69 against 0.66 ns a sample).
__attribute__((target("avx2"), always_inline)) inline __m256i TwoRows(const YBlock& block, std::size_t s,
                                                                      std::size_t lane) {
  return _mm256_packs_epi32(RoundHalfAway(EightLanes(block, s, lane)),
                            RoundHalfAway(EightLanes(block, s + 1, lane)));
}

// Rounds block lanes [lane, lane + 8) for all BlockSteps steps and stores
// each tone's eight samples at outputs[tone][at ...]. Both 128-bit halves
// transpose at once, tones 0-3 in the low ones and 4-7 in the high, so that
// no shuffle crosses the halves.
__attribute__((target("avx2"), always_inline)) inline void StoreSquare(const YBlock& block, std::size_t lane,
                                                                       std::span<std::int16_t* const> outputs,
                                                                       std::size_t at) {
  static_assert(BlockSteps == 8 && SquareLanes == 8);
  // Per half, for its four tones t: pairs[i] holds steps 2i and 2i + 1.
  const __m256i pairs01 = TwoRows(block, 0, lane);
  const __m256i pairs23 = TwoRows(block, 2, lane);
  const __m256i pairs45 = TwoRows(block, 4, lane);
  const __m256i pairs67 = TwoRows(block, 6, lane);
  // Steps 0 and 2, then 1 and 3, of each tone side by side; then 4 and 6, 5 and 7.
  const __m256i even03 = _mm256_unpacklo_epi16(pairs01, pairs23);
  const __m256i odd03 = _mm256_unpackhi_epi16(pairs01, pairs23);
  const __m256i even47 = _mm256_unpacklo_epi16(pairs45, pairs67);
  const __m256i odd47 = _mm256_unpackhi_epi16(pairs45, pairs67);
  // Steps 0-3 of tones 0 and 1, of tones 2 and 3; the same for steps 4-7.
  const __m256i first01 = _mm256_unpacklo_epi16(even03, odd03);
  const __m256i first23 = _mm256_unpackhi_epi16(even03, odd03);
  const __m256i last01 = _mm256_unpacklo_epi16(even47, odd47);
  const __m256i last23 = _mm256_unpackhi_epi16(even47, odd47);
  // columns[t]: tone t's steps 0-7 in the low half, tone t + 4's in the high.
  const __m256i columns[4] = {_mm256_unpacklo_epi64(first01, last01), _mm256_unpackhi_epi64(first01, last01),
                              _mm256_unpacklo_epi64(first23, last23), _mm256_unpackhi_epi64(first23, last23)};
  const auto store = [&](std::size_t tone, __m128i samples) __attribute__((target("avx2"))) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outputs[lane + tone] + at), samples);
  };
  // One test a tone, each on a column in a register: the last square of a
  // group can have fewer than eight tones.
  const std::size_t tones = std::min(SquareLanes, outputs.size() - lane);
#pragma GCC unroll 4
  for (std::size_t t = 0; t < 4; ++t) {
    if (t < tones) store(t, _mm256_castsi256_si128(columns[t]));
    if (t + 4 < tones) store(t + 4, _mm256_extracti128_si256(columns[t], 1));
  }
}

template <std::size_t Vectors>
__attribute__((target("avx2"))) void RunAvx2Vectors(State& state, std::span<const double> envelope,
                                                    std::size_t first,
                                                    std::span<std::int16_t* const> outputs) {
  // Every loop over the vectors unrolled, so that x and y stay in registers:
  // an array that one rolled loop indexes lives in memory, and each step
  // stored every x and y to it.
  __m256d x[Vectors];
  __m256d y[Vectors];
#pragma GCC unroll 8
  for (std::size_t v = 0; v < Vectors; ++v) {
    x[v] = _mm256_load_pd(&state.x[v * VectorLanes]);
    y[v] = _mm256_load_pd(&state.y[v * VectorLanes]);
  }
  // Each block's squares are stored right after its steps. Stored during
  // the next block's steps instead, where their work would fill the chains'
  // waits, they were faster with every run an allocation of its own (32
  // tones: 0.67 against 0.81 ns a sample) but slower with the runs side by
  // side in one area, as the tone cache has them (0.85 against 0.78), and the
  // one-core gamut spent a quarter more time in this kernel.
  alignas(32) YBlock block{};  // lanes past Vectors stay 0 and are never stored
  std::size_t i = 0;
  for (; i + BlockSteps <= envelope.size(); i += BlockSteps) {
    Steps<Vectors>(state, x, y, envelope.data() + i, BlockSteps, block);
    for (std::size_t lane = 0; lane < outputs.size(); lane += SquareLanes) {
      StoreSquare(block, lane, outputs, first + i);
    }
  }
  if (const std::size_t rest = envelope.size() - i; rest > 0) {
    Steps<Vectors>(state, x, y, envelope.data() + i, rest, block);
    alignas(32) std::array<std::int32_t, SquareLanes> rounded{};
    for (std::size_t s = 0; s < rest; ++s) {
      for (std::size_t lane = 0; lane < outputs.size(); lane += SquareLanes) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(rounded.data()),
                           RoundHalfAway(EightLanes(block, s, lane)));
        for (std::size_t t = 0; t < std::min(SquareLanes, outputs.size() - lane); ++t) {
          outputs[lane + t][first + i + s] =
              static_cast<std::int16_t>(static_cast<std::uint16_t>(rounded[t]));
        }
      }
    }
  }
#pragma GCC unroll 8
  for (std::size_t v = 0; v < Vectors; ++v) {
    _mm256_store_pd(&state.x[v * VectorLanes], x[v]);
    _mm256_store_pd(&state.y[v * VectorLanes], y[v]);
  }
}

// The first vector of a group, computing the envelope on the way: two to
// four chains step in one vector as fast as one alone, and round together.
__attribute__((target("avx2"))) void RunAvx2VectorComputingEnvelope(State& state, float note_length,
                                                                    std::size_t first, std::size_t count,
                                                                    std::span<std::int16_t* const> outputs) {
  const __m256d w = _mm256_load_pd(state.w.data());
  __m256d x = _mm256_load_pd(state.x.data());
  __m256d y = _mm256_load_pd(state.y.data());
  StepsComputingEnvelope(
      note_length, first, count, [&](double factor, std::size_t i) __attribute__((target("avx2"))) {
        const __m256d e = _mm256_set1_pd(factor);
        const __m128 new_y = _mm256_cvtpd_ps(_mm256_add_pd(y, _mm256_mul_pd(_mm256_mul_pd(w, x), e)));
        y = _mm256_cvtps_pd(new_y);
        x = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_sub_pd(x, _mm256_div_pd(_mm256_mul_pd(w, y), e))));
        alignas(32) std::array<std::int32_t, SquareLanes> rounded{};
        _mm256_store_si256(reinterpret_cast<__m256i*>(rounded.data()),
                           RoundHalfAway(_mm256_zextps128_ps256(new_y)));
        for (std::size_t t = 0; t < outputs.size(); ++t) {
          outputs[t][first + i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(rounded[t]));
        }
      });
  _mm256_store_pd(state.x.data(), x);
  _mm256_store_pd(state.y.data(), y);
}

// One instance per number of vectors, so that each keeps its chains in
// registers.
template <std::size_t... Counts>
void RunAvx2(State& state, std::size_t vectors, std::span<const double> envelope, std::size_t first,
             std::span<std::int16_t* const> outputs, std::index_sequence<Counts...> /*counts*/) {
  using Run = void (*)(State&, std::span<const double>, std::size_t, std::span<std::int16_t* const>);
  static constexpr std::array<Run, sizeof...(Counts)> runs = {&RunAvx2Vectors<Counts + 1>...};
  runs[vectors - 1](state, envelope, first, outputs);
}

#endif  // __x86_64__

}  // namespace

bool ToneKernelRuns(ToneKernel kernel) {
  switch (kernel) {
    case ToneKernel::Portable:
      return true;
    case ToneKernel::Avx2:
#if defined(__x86_64__)
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

ToneKernel FastestToneKernel() {
  static const ToneKernel fastest =
      ToneKernelRuns(ToneKernel::Avx2) ? ToneKernel::Avx2 : ToneKernel::Portable;
  return fastest;
}

ToneGroup::ToneGroup(std::span<const float> frequencies, ToneKernel kernel)
    : tones_(frequencies.size()),
      vectors_((frequencies.size() + VectorLanes - 1) / VectorLanes),
      kernel_(kernel) {
  assert(!frequencies.empty() && frequencies.size() <= ToneGroupWidth);
  assert(ToneKernelRuns(kernel));
  for (std::size_t l = 0; l < ToneGroupWidth; ++l) {
    // Spare lanes repeat the first tone; their samples are dropped.
    state_.w[l] = OscillatorStep(frequencies[l < frequencies.size() ? l : 0]);
    state_.x[l] = StartAmplitude;
  }
}

void ToneGroup::Render(std::span<const double> envelope, std::size_t first,
                       std::span<std::int16_t* const> outputs) {
  assert(outputs.size() <= vectors_ * VectorLanes);
  switch (kernel_) {
    case ToneKernel::Portable:
      RunPortable(state_, vectors_, envelope, first, outputs);
      return;
    case ToneKernel::Avx2:
#if defined(__x86_64__)
      RunAvx2(state_, vectors_, envelope, first, outputs, std::make_index_sequence<MaxVectors>{});
#endif
      return;
  }
}

void ToneGroup::RenderComputingEnvelope(float note_length, std::size_t first, std::size_t count,
                                        std::span<std::int16_t* const> outputs) {
  assert(outputs.size() <= vectors_ * VectorLanes);
  if (tones_ <= SelfEnvelopeTones) {
#if defined(__x86_64__)
    if (kernel_ == ToneKernel::Avx2 && tones_ > 1) {
      RunAvx2VectorComputingEnvelope(state_, note_length, first, count, outputs);
      return;
    }
#endif
    RunScalarComputingEnvelope(state_, tones_, note_length, first, count, outputs,
                               std::make_index_sequence<SelfEnvelopeTones>{});
    return;
  }
  // A stretch of factors, then the group's steps over them, in L1.
  constexpr std::size_t Stretch = 512;
  std::array<double, Stretch> factors{};
  for (std::size_t done = 0; done < count; done += Stretch) {
    const std::span<double> stretch = std::span(factors).first(std::min(Stretch, count - done));
    FillEnvelope(note_length, static_cast<std::int64_t>(first + done), stretch);
    Render(stretch, first + done, outputs);
  }
}

}  // namespace tonerender
