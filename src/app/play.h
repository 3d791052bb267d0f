#pragma once
// --play: the score rendered once, played on a sound device as it renders,
// and written into the output too when one is given (the same samples).

#include <optional>
#include <string>

#include "app/driver.h"
#include "app/run_command.h"

namespace tonerender {

// Reads and plans the score as RenderBetween does, then renders it onto
// `device` and, when `output` is set, into that WAV output as well, which
// follows every rule of a render into it. Stop signals are caught from the
// start (device/stop_signals.h): the device is dropped at once, a file being
// written is left as a failed run leaves it, and the run ends as Stopped.
// Underruns are recovered from and, when there were any, counted in one
// line on standard error.
[[nodiscard]] std::optional<RunError> Play(const ScoreInput& score, const std::optional<WavOutput>& output,
                                           const std::string& device, const RenderOptions& options);

}  // namespace tonerender
