#pragma once
// The score most tests render, and the file it gives.

#include <cstdint>
#include <string_view>

namespace tonerender {

// T2: a whole note lasts 2 s; L4: 0.5 s, so A2 and P take 22051 samples each
// (0.5 * 44100 rounded, plus one).
inline constexpr std::string_view TypicalScore = "T2,L4,A2,P\n";
inline constexpr std::uint64_t TypicalSamples = 2 * 22051;
inline constexpr std::uint64_t TypicalFileSize = 44 + 2 * TypicalSamples;
static_assert(TypicalFileSize == 88248);

}  // namespace tonerender
