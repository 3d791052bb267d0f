// The AVX2 kernel of ToneGroup, x86-64 only. Its functions carry
// target("avx2") one by one, and only dispatch that has seen the processor
// run AVX2 calls them: the file is compiled for the baseline like every
// other, so that nothing outside these functions can use AVX2 on a processor
// without it.

#include "audio/tone_kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <utility>

#include "audio/round_half_away.h"
#include "audio/rounded_to_single.h"
#include "audio/tone_multiplying_step.h"

namespace tonerender::tone_kernels {
namespace {

// The AVX2 kernel runs the chains for a block of steps, keeping each new y in
// a small buffer, then rounds the buffer eight lanes at a time and turns each
// 8 x 8 square of 16-bit samples (steps by tones) into eight stores of eight
// consecutive samples of one tone.
constexpr std::size_t BlockSteps = 8;
constexpr std::size_t SquareLanes = 8;  // lanes of one rounding and one transpose
using YBlock = std::array<std::array<float, ToneGroupWidth>, BlockSteps>;

// Up to this many vectors the chains round with RoundedToSingle, more through
// single precision and back. Few vectors wait on one step's latency, which the
// integer rounding shortens. Many vectors are bound by throughput, where the
// conversions' fewer operations do as well or better: from six vectors on
// they were faster (figures: bench/NOTES.md).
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
// operations a pair of rows on the pipes the chains keep busy, and was slower
// (figures: bench/NOTES.md).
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
  // waits, they were faster with every run an allocation of its own but
  // slower with the runs side by side in one area, as the tone cache has them
  // (figures: bench/NOTES.md).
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

// One instance per number of vectors, so that each keeps its chains in
// registers.
template <std::size_t... Counts>
void RunAvx2For(State& state, std::size_t vectors, std::span<const double> envelope, std::size_t first,
                std::span<std::int16_t* const> outputs, std::index_sequence<Counts...> /*counts*/) {
  using Run = void (*)(State&, std::span<const double>, std::size_t, std::span<std::int16_t* const>);
  static constexpr std::array<Run, sizeof...(Counts)> runs = {&RunAvx2Vectors<Counts + 1>...};
  runs[vectors - 1](state, envelope, first, outputs);
}

}  // namespace

// The lanes of `single` that the check left undecided (bits of `undecided`)
// taken again with the exact step's half: out of the loop, which so keeps its
// registers.
template <bool YHalf>
[[gnu::noinline, gnu::cold]] __attribute__((target("avx2"))) __m128 ExactHalves(__m128 single, int undecided,
                                                                                __m256d w, __m256d x,
                                                                                __m256d y, std::size_t k,
                                                                                float note_length) {
  alignas(32) std::array<double, VectorLanes> ws{};
  alignas(32) std::array<double, VectorLanes> xs{};
  alignas(32) std::array<double, VectorLanes> ys{};
  alignas(16) std::array<float, VectorLanes> out{};
  _mm256_store_pd(ws.data(), w);
  _mm256_store_pd(xs.data(), x);
  _mm256_store_pd(ys.data(), y);
  _mm_store_ps(out.data(), single);
  for (std::size_t l = 0; l < VectorLanes; ++l) {
    if ((undecided >> l & 1) == 0) continue;
    out[l] = YHalf ? ExactYHalf(ws[l], xs[l], ys[l], k, note_length)
                   : ExactXHalf(ws[l], xs[l], ys[l], k, note_length);
  }
  return _mm_load_ps(out.data());
}

// RoundsAsExact on four lanes: a bit set for each lane left undecided.
__attribute__((target("avx2"), always_inline)) inline int Undecided(__m256d sum, __m256d term) {
  const __m256d magnitude = _mm256_set1_pd(-0.0);
  const __m256d margin =
      _mm256_mul_pd(_mm256_set1_pd(SumMargin),
                    _mm256_add_pd(_mm256_andnot_pd(magnitude, sum), _mm256_andnot_pd(magnitude, term)));
  // Unordered lanes (a NaN) compare unequal too.
  return _mm_movemask_ps(_mm_cmpneq_ps(_mm256_cvtpd_ps(_mm256_sub_pd(sum, margin)),
                                       _mm256_cvtpd_ps(_mm256_add_pd(sum, margin))));
}

// The first vector of a group (up to four chains) with the multiplying step
// (audio/tone_multiplying_step.h), its factors from tables made on the way:
// two to four chains step in one vector about as fast as one alone.
__attribute__((target("avx2"))) void RunAvx2VectorComputingEnvelope(State& state, float note_length,
                                                                    std::size_t first, std::size_t count,
                                                                    std::span<std::int16_t* const> outputs,
                                                                    std::size_t output_first) {
  const __m256d w = _mm256_load_pd(state.w.data());
  __m256d x = _mm256_load_pd(state.x.data());
  __m256d y = _mm256_load_pd(state.y.data());
  const double rate = EnvelopeRate(note_length);
  const LowFactors low(rate, first, count);
  const std::size_t end = first + count;
  for (std::size_t k = first; k < end;) {
    const std::size_t block = k / FactorBlock * FactorBlock;
    const __m256d high = _mm256_set1_pd(SplitFactor(rate, block));
    const __m256d w_high = _mm256_mul_pd(w, high);
    const __m256d w_over_high = _mm256_div_pd(w, high);
    for (const std::size_t block_end = std::min(end, block + FactorBlock); k < block_end; ++k) {
      const std::size_t i = k - block;
      const __m256d term_y = _mm256_mul_pd(x, _mm256_mul_pd(w_high, _mm256_broadcast_sd(&low.factor[i])));
      const __m256d sum_y = _mm256_add_pd(y, term_y);
      __m128 single_y = _mm256_cvtpd_ps(sum_y);
      const int undecided_y = Undecided(sum_y, term_y);
      if (undecided_y != 0) [[unlikely]] {
        single_y = ExactHalves<true>(single_y, undecided_y, w, x, y, k, note_length);
      }
      const __m256d new_y = undecided_y == 0 ? RoundedToSingle(sum_y) : _mm256_cvtps_pd(single_y);
      const __m256d term_x =
          _mm256_mul_pd(new_y, _mm256_mul_pd(w_over_high, _mm256_broadcast_sd(&low.inverse[i])));
      const __m256d sum_x = _mm256_sub_pd(x, term_x);
      const int undecided_x = Undecided(sum_x, term_x);
      if (undecided_x != 0) [[unlikely]] {
        x = _mm256_cvtps_pd(
            ExactHalves<false>(_mm256_cvtpd_ps(sum_x), undecided_x, w, x, new_y, k, note_length));
      } else {
        x = RoundedToSingle(sum_x);
      }
      y = new_y;
      alignas(32) std::array<std::int32_t, SquareLanes> rounded{};
      _mm256_store_si256(reinterpret_cast<__m256i*>(rounded.data()),
                         RoundHalfAway(_mm256_zextps128_ps256(single_y)));
      for (std::size_t t = 0; t < outputs.size(); ++t) {
        outputs[t][k - output_first] = static_cast<std::int16_t>(static_cast<std::uint16_t>(rounded[t]));
      }
    }
  }
  _mm256_store_pd(state.x.data(), x);
  _mm256_store_pd(state.y.data(), y);
}

void RunAvx2(State& state, std::size_t vectors, std::span<const double> envelope, std::size_t first,
             std::span<std::int16_t* const> outputs) {
  RunAvx2For(state, vectors, envelope, first, outputs, std::make_index_sequence<ToneGroup::MaxVectors>{});
}

}  // namespace tonerender::tone_kernels

#endif  // __x86_64__
