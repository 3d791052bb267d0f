#pragma once
// One note as a decaying tone: a two-value recursive oscillator whose output
// dies away over the note. This is the plain reference rendering, sample by
// sample in 64-bit-significand extended precision; every other way of
// producing these samples must match it bit for bit.

#include <cstdint>
#include <vector>

#include "audio/sample_sink.h"

namespace tonerender {

inline constexpr float SampleRate = 44100.0f;
inline constexpr float PiApprox = 3.1416f;  // 0x40490FF9, stands in for pi
inline constexpr double DecayRate = -22.1;  // 0xC03619999999999A
inline constexpr float StartAmplitude = 32000.0f;

// N = duration * SampleRate in single precision.
float NoteLength(float duration);

// R = N rounded to the nearest integer, ties to even; a note has R + 1 samples.
std::int64_t LastSampleIndex(float note_length);

// w = 2 * PiApprox * frequency / SampleRate, rounded to single precision.
float OscillatorStep(float frequency);

// Envelope factor of sample k: exp((k * DecayRate) / (N * 2 * PiApprox)); NaN
// when N is 0.
double EnvelopeFactor(std::int64_t k, float note_length);

// y rounded half away from zero, kept to its low 16 bits; NaN, infinities and
// magnitudes of 2^40 and more (whose low 16 bits are zero) give 0.
std::int16_t SampleFromOscillator(float y);

// Appends the R + 1 samples of a tone of `frequency` lasting `duration`
// seconds, or nothing unless frequency > 0. Nothing carries over between calls.
void RenderTone(float frequency, float duration, SampleSink& sink);

// The samples RenderTone appends, gathered.
std::vector<std::int16_t> RenderToneSamples(float frequency, float duration);

}  // namespace tonerender
