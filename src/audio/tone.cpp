#include "audio/tone.h"

#include <bit>
#include <cmath>
#include <utility>

#include "audio/envelope_exp.h"

namespace tonerender {

static_assert(std::bit_cast<std::uint32_t>(PiApprox) == 0x40490FF9u);
static_assert(std::bit_cast<std::uint64_t>(DecayRate) == 0xC03619999999999Aull);

// The synthesis is defined in the x87 extended type (64-bit significand),
// which long double is on x86-64. The other targets have no such type; their
// long double is IEEE binary128 (in software, correctly rounded). There the
// envelope argument is computed in binary128 and rounded to double, the
// oscillator chains run in double and the exponential is the C library's
// (on x86-64 it is the program's own, audio/envelope_exp.h):
// for every tone the tables produce this gives the same samples, which the
// golden-digest test checks on each of these targets:
//  - WebAssembly (emscripten's exp): tests/web, under node;
//  - AArch64, 64-bit RISC-V and s390x Linux (glibc's exp): .ci/cross runs
//    the tone tests and the program under qemu-user.
// No other target has a path shown to be exact: it does not compile.
#if defined(__x86_64__)
static_assert(sizeof(long double) == 16 && __LDBL_MANT_DIG__ == 64,
              "the synthesis is defined in the x87 extended type");
using Extended = long double;  // the envelope argument and w
using Chain = long double;     // the oscillator chains
#elif (defined(__wasm__) && defined(__EMSCRIPTEN__)) || \
    (defined(__linux__) &&                              \
     (defined(__aarch64__) || (defined(__riscv) && __riscv_xlen == 64) || defined(__s390x__)))
static_assert(__LDBL_MANT_DIG__ == 113, "long double must be binary128 here");
// Double chains need double arithmetic evaluated as double, with no wider
// intermediates.
static_assert(__FLT_EVAL_METHOD__ == 0, "double arithmetic must round to double");
using Extended = long double;
using Chain = double;
#else
#error \
    "tonerender's synthesis is exact on x86-64 (x87 extended), WebAssembly and AArch64, riscv64 and s390x Linux only"
#endif

float NoteLength(float duration) { return duration * SampleRate; }

std::int64_t LastSampleIndex(float note_length) {
  // Rounded to the nearest whole number, ties to even, in exact operations
  // (the C library's nearbyintf would be a call into libm, which x86-64 does
  // without): below 2^23, adding 2^23 with the value's sign leaves a single
  // whose spacing is 1, rounded so, and taking it away again is exact; from
  // 2^23 on (and for infinities and NaN) the value is its own rounding.
  constexpr float Whole = 8388608.0f;  // 2^23
  if (!(std::fabs(note_length) < Whole)) return static_cast<std::int64_t>(note_length);
  const float shift = note_length < 0.0f ? -Whole : Whole;
  return static_cast<std::int64_t>((note_length + shift) - shift);
}

std::uint64_t NoteSampleCount(float duration) {
  return static_cast<std::uint64_t>(LastSampleIndex(NoteLength(duration))) + 1;
}

float OscillatorStep(float frequency) {
  // 2 * PiApprox is exact, and so is its product with a single in extended.
  const Extended product = static_cast<Extended>(2.0f * PiApprox) * frequency;
  return static_cast<float>(product / static_cast<Extended>(SampleRate));
}

double EnvelopeExponent(std::int64_t k, float note_length) {
  const Extended numerator = static_cast<Extended>(k) * static_cast<Extended>(DecayRate);
  const Extended denominator = static_cast<Extended>(note_length) * 2.0L * PiApprox;
  return static_cast<double>(numerator / denominator);
}

double EnvelopeFactor(std::int64_t k, float note_length) {
  return EnvelopeExp(EnvelopeExponent(k, note_length));
}

std::int16_t SampleFromOscillator(float y) {
  constexpr float LowBitsVanish = 1099511627776.0f;  // 2^40: its multiples end in 16 zero bits
  if (!(std::fabs(y) < LowBitsVanish)) return 0;
  // Half away from zero with exact operations alone: below 2^40 the
  // truncation is exact, and so is the fraction left, made of y's own low
  // bits. The C library's llroundf is not trusted with it: MinGW-w64's rounds
  // 1/2 - 2^-25 up to 1.
  const auto whole = static_cast<std::int64_t>(y);
  const float fraction = y - static_cast<float>(whole);
  const std::int64_t rounded = whole + (fraction >= 0.5f ? 1 : 0) - (fraction <= -0.5f ? 1 : 0);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(rounded) & 0xFFFFu));
}

void RenderTone(float frequency, float duration, SampleSink& sink) {
  const float n = NoteLength(duration);
  if (!(frequency > 0.0f)) return;
  float x = StartAmplitude;
  float y = 0.0f;
  const float w = OscillatorStep(frequency);
  const std::int64_t last = LastSampleIndex(n);
  for (std::int64_t k = 0; k <= last; ++k) {
    const Chain e = EnvelopeFactor(k, n);
    // w * x and w * y are products of singles: exact in double and wider.
    y = static_cast<float>(y + (static_cast<Chain>(w) * x) * e);
    x = static_cast<float>(x - (static_cast<Chain>(w) * y) / e);
    sink.AppendSample(SampleFromOscillator(y));
  }
}

std::vector<std::int16_t> RenderToneSamples(float frequency, float duration) {
  struct Gather final : SampleSink {
    std::vector<std::int16_t> samples;
    void AppendSample(std::int16_t value) override { samples.push_back(value); }
  } gather;
  RenderTone(frequency, duration, gather);
  return std::move(gather.samples);
}

}  // namespace tonerender
