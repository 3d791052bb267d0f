#pragma once
// The one sample rate of every tone and every file: 44100 samples a second,
// a single because the tone's formula (audio/tone.h) computes with it so.

namespace tonerender {

inline constexpr float SampleRate = 44100.0f;

}  // namespace tonerender
