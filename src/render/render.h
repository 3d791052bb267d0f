#pragma once
// The one render pipeline, shared by the program and the library: a planned
// score (tone_plan.h) synthesized, fast or by the reference, into a sink
// (render_sink.h), which alone knows where the samples go.

#include <optional>

#include "io/io_error.h"
#include "render/render_sink.h"
#include "render/tone_plan.h"

namespace tonerender {

enum class Synthesis {
  Fast,       // each distinct tone once: grouped in vector lanes, on threads, handed over from memory
  Reference,  // every tone rendered afresh, sample by sample
};

// The processors this process may run on, at least 1: the threads a fast
// render may use, and so how many renders a run of several scores has at once.
unsigned ProcessorCount();

// Renders `plan` into `sink`, from Begin to Finish, and returns what Finish
// returns. Fast takes all of its memory (the tone cache, tone_cache.h) before
// Begin, then hands over each run as AppendRun as soon as it is rendered,
// while the later tones are still being rendered; a run is never copied on
// the way. Reference hands over every sample by AppendSample. Both hand over
// the same samples. Running out of memory throws std::bad_alloc, before Begin
// when it is the tone cache's.
[[nodiscard]] std::optional<IoError> Render(const TonePlan& plan, Synthesis synthesis, RenderSink& sink);

}  // namespace tonerender
