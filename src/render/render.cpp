#include "render/render.h"

#include <cstdint>
#include <span>

#include "audio/tone.h"
#include "audio/tone_cache.h"
#include "render/plan_runs.h"

namespace tonerender {
namespace {

std::optional<IoError> RenderReference(const TonePlan& plan, RenderSink& sink) {
  sink.Begin(PlanSampleCount(plan));
  for (const std::uint16_t index : plan.sequence) {
    if (sink.failed()) break;
    RenderTone(plan.tones[index].frequency, plan.tones[index].duration, sink);
  }
  return sink.Finish();
}

std::optional<IoError> RenderFast(const TonePlan& plan, RenderSink& sink) {
  // All of the cache's memory is taken before the sink begins: should it run
  // short, the output is never opened. The tones are then rendered while the
  // first ones go out.
  ToneCache cache(plan.tones, plan.sequence, DefaultThreadCount());
  sink.Begin(PlanSampleCount(plan));
  if (!sink.failed()) {
    TakeRuns(
        plan, cache,
        // The runs held so far go out while the next one is still being
        // rendered, and before the cache may render over them.
        [&] { sink.BeforeWait(); },
        [&](std::span<const std::int16_t> run, bool first_use) {
          sink.AppendRun(run, first_use);
          return !sink.failed();
        });
  }
  return sink.Finish();  // while the cache that the runs lie in still stands
}

}  // namespace

std::optional<IoError> Render(const TonePlan& plan, Synthesis synthesis, RenderSink& sink) {
  switch (synthesis) {
    case Synthesis::Reference:
      return RenderReference(plan, sink);
    case Synthesis::Fast:
      break;
  }
  return RenderFast(plan, sink);
}

unsigned ProcessorCount() { return DefaultThreadCount(); }

}  // namespace tonerender
