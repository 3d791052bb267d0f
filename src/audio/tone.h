#pragma once
// One note as a decaying tone: a two-value recursive oscillator whose output
// dies away over the note. This is the plain reference rendering, sample by
// sample; every other way of producing these samples must match it bit for
// bit.
//
// A tone of frequency f (Hz) lasting d seconds, for k = 0, 1, ..., R:
//
//   N   = d * SampleRate                                 single
//   R   = N rounded to the nearest integer, ties to even  (R + 1 samples)
//   w   = 2 * PiApprox * f / SampleRate                  single
//   e_k = exp((k * DecayRate) / (N * 2 * PiApprox))      double (NaN when N = 0)
//   y_k = y_(k-1) + (w * x_(k-1)) * e_k                  single, y_(-1) = 0
//   x_k = x_(k-1) - (w * y_k) / e_k                      single, x_(-1) = StartAmplitude
//   sample k = y_k rounded half away from zero, its low 16 bits
//
// Every right-hand side is evaluated in the x87 extended type (64-bit
// significand), each operation rounded to nearest, ties to even, and rounded
// once more to the type on the right when stored. w * x and w * y, products of
// two singles, are exact there.

#include <cstdint>
#include <vector>

#include "audio/sample_rate.h"
#include "audio/sample_sink.h"

namespace tonerender {

inline constexpr float PiApprox = 3.1416f;  // 0x40490FF9, stands in for pi
inline constexpr double DecayRate = -22.1;  // 0xC03619999999999A
inline constexpr float StartAmplitude = 32000.0f;

// A tone is wholly given by these two: RenderTone keeps nothing between tones.
struct ToneKey {
  float frequency;  // a NoteTable value
  float duration;   // seconds
  friend bool operator==(const ToneKey&, const ToneKey&) = default;
};

// N, R, w and e_k of the formula above.
float NoteLength(float duration);
std::int64_t LastSampleIndex(float note_length);
float OscillatorStep(float frequency);
double EnvelopeFactor(std::int64_t k, float note_length);
// The argument of e_k's exponential: (k * DecayRate) / (N * 2 * PiApprox)
// rounded to double (NaN when N = 0). e_k is EnvelopeExp of it
// (audio/envelope_exp.h).
double EnvelopeExponent(std::int64_t k, float note_length);

// R + 1: the number of samples of a tone lasting `duration` seconds (1 at
// duration 0).
std::uint64_t NoteSampleCount(float duration);

// Sample k from y_k. NaN, infinities and magnitudes of 2^40 and more (whose
// low 16 bits are zero) give 0.
std::int16_t SampleFromOscillator(float y);

// Appends the R + 1 samples of a tone of `frequency` lasting `duration`
// seconds, or nothing unless frequency > 0. Nothing carries over between calls.
void RenderTone(float frequency, float duration, SampleSink& sink);

// The samples RenderTone appends, gathered.
std::vector<std::int16_t> RenderToneSamples(float frequency, float duration);

}  // namespace tonerender
