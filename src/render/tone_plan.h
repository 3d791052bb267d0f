#pragma once
// A score reduced to what it sounds like: its distinct tones and the order in
// which they sound. The score line is no longer needed once this is made.

#include <cstdint>
#include <string_view>
#include <vector>

#include "audio/tone.h"
#include "score/text.h"
#include "score/token_meanings.h"

namespace tonerender {

struct TonePlan {
  std::vector<ToneKey> tones;           // each distinct tone once, in order of first use
  std::vector<std::uint16_t> sequence;  // indices into `tones`, one per sounding token
};

// One walk over the line. The sequence takes at most one byte per byte of the
// line in memory: each sounding token is at least a unit and a comma.
TonePlan PlanTones(TextView line);

// PlanTones over the first line of `score`, decoded from UTF-8 as the program
// decodes notes.txt.
TonePlan PlanScore(std::string_view score);

// The number of samples of the whole plan.
std::uint64_t PlanSampleCount(const TonePlan& plan);

// The size in bytes of the plan's WAV file: the header and every sample.
std::uint64_t PlanWavSize(const TonePlan& plan);

}  // namespace tonerender
