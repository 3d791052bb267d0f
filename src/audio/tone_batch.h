#pragma once
// A faster rendering of the same tones as RenderTone, bit for bit: the
// envelope depends only on the duration, so one envelope serves every note of
// that duration, and the oscillator chains of several notes run side by side
// in double precision, which gives the same samples as the extended chains for
// every tone the tables produce.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tonerender {

// Envelope factors EnvelopeFactor(k, N) for k = first .. first + out.size() - 1.
void FillEnvelope(float note_length, std::int64_t first, std::span<double> out);

// The envelope of a whole note of `duration` seconds: R + 1 factors.
std::vector<double> Envelope(float duration);

// Notes rendered together by RenderToneGroup.
inline constexpr std::size_t ToneGroupWidth = 16;

// Renders up to ToneGroupWidth tones of one duration (> 0) whose `envelope`
// is Envelope(duration): tone i into outputs[i], which holds envelope.size()
// samples. Every frequency must be a NoteTable value: the rounding assumes
// |y| < 2^31, which holds for all of them.
void RenderToneGroup(std::span<const float> frequencies, std::span<const double> envelope,
                     std::span<std::int16_t* const> outputs);

}  // namespace tonerender
