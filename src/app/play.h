#pragma once
// --play: the score rendered once, played on a sound device as it renders,
// and written into the output too when one is given (the same samples).

#include <optional>
#include <string>

#include "app/driver.h"
#include "app/run_command.h"
#include "app/watch_command.h"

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

// --watch --play: each new plan played on `device`, in place of the sound
// playing. The call stops the sound playing (the device dropped, not
// drained, and its thread joined), then starts the new plan's render into
// the device on a thread of its own and returns once the device is open and
// the plan's first samples are on their way; the sound goes on beside the
// watch, which keeps waiting for saves. `output` is then rendered as
// WavFileRender renders it, by a render of its own on the calling thread,
// while the sound plays. A device that cannot be opened is a failure of that
// call, after the file's render; one that fails later plays no more until
// the next save. The last copy of the call, dropped, stops the sound.
//
// Signals: the watch blocks SIGINT and SIGTERM in every thread and takes
// them through a descriptor (io/score_watch.h), and the sound's thread,
// started by the watch, inherits that; no handler is installed
// (device/stop_signals.h is for --play alone). The watch's end drops the
// call, which stops the sound.
[[nodiscard]] PlanRender PlayingRender(std::string device, std::string output, const RenderOptions& options);

}  // namespace tonerender
