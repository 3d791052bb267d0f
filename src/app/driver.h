#pragma once
// One run of the program: "notes.txt" from the working directory rendered
// into "sound.wav" beside the executable.

#include <cstddef>
#include <optional>
#include <string>

#include "io/io_error.h"
#include "score/control_tokens.h"
#include "score/text.h"

namespace tonerender {

inline constexpr const char* ScoreFileName = "notes.txt";
inline constexpr const char* OutputFileName = "sound.wav";

enum class Synthesis {
  Fast,       // each distinct tone once: grouped in vector lanes, on threads, written from memory
  Reference,  // every tone rendered afresh, sample by sample
};

struct RenderOptions {
  Synthesis synthesis = Synthesis::Fast;
  // Runs of half of this or more go to the file straight from the cache.
  std::size_t write_buffer_size = std::size_t{1} << 18;
};

struct TonePlan;

// Renders a planned score into a WAV file at `output_path`. The file is left
// as it was when it cannot be opened; a write failure stops the render and
// leaves the size fields of the partial file at 0.
std::optional<IoError> RenderPlan(const TonePlan& plan, const std::string& output_path,
                                  const RenderOptions& options);

// PlanTones, then RenderPlan; running out of memory while planning is
// reported against `output_path`.
std::optional<IoError> RenderScore(TextView line, const Tables& tables, const std::string& output_path,
                                   const RenderOptions& options);

// The whole run in its order: tables, program directory, score line (the
// score file closed again before anything else), then the render. A score that
// cannot be read, or planned in the memory there is, ends the run before
// "sound.wav" is opened.
std::optional<IoError> RunProgram(const char* argv0, const RenderOptions& options);

}  // namespace tonerender
