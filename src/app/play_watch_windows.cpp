// --play and --watch on Windows, which has neither a sound device of ours nor
// a watch of a file's saves: the command line refuses both before anything
// is read (app/platform_limits.h). A caller that reaches these anyway gets
// the same refusal as its failure, and nothing is read or written.
#include <cerrno>

#include "app/play.h"
#include "app/watch_command.h"

namespace tonerender {
namespace {

constexpr const char* NoSoundDevice = "no sound device of this build's on Windows";

}  // namespace

std::optional<RunError> Play(const ScoreInput& /*score*/, const std::optional<WavOutput>& /*output*/,
                             const std::string& device, const RenderOptions& /*options*/) {
  return RunError{DeviceFailure{device, NoSoundDevice}};
}

PlanRender PlayingRender(std::string device, std::string /*output*/, const RenderOptions& /*options*/) {
  return [device = std::move(device)](const TonePlan& /*plan*/, const StopAsked& /*stop*/) {
    return std::vector<RenderFailure>{DeviceFailure{device, NoSoundDevice}};
  };
}

PlanRender WavFileRender(std::string output, const RenderOptions& options) {
  return [output = std::move(output), options](const TonePlan& plan, const StopAsked& /*stop*/) {
    std::vector<RenderFailure> failures;
    if (auto error = RenderPlan(plan, output, options)) failures.emplace_back(std::move(*error));
    return failures;
  };
}

std::optional<IoError> WatchScore(const std::string& score, const PlanRender& /*render*/) {
  return IoError{score, ENOSYS};
}

}  // namespace tonerender
