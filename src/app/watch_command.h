#pragma once
// --watch: the score rendered, then again after every save that changes its
// first line, until SIGINT or SIGTERM (io/score_watch.h). After each render
// one line goes to standard error:
//
//   tonerender: 14:03:27 tune.txt: 27 notes, 13.500 s; 2 fields do nothing (see tonerender --explain
//   tune.txt)
//
// the local time the render ended, the score, its number of notes (sounding
// tokens, silent notes among them), the sound's length in seconds, and, when
// there are any, how many fields do nothing or are silent notes. A save
// whose first line is the one last rendered renders nothing and prints
// nothing. A score that cannot be read and a render that fails print their
// one line, and the watch goes on; the next save renders again, changed or
// not.

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/driver.h"
#include "device/device_failure.h"
#include "io/io_error.h"
#include "render/tone_plan.h"

namespace tonerender {

// Asked between the runs of a render: true once the watch is ending, and the
// render should stop as a failed one does.
using StopAsked = std::function<bool()>;

// A render's failure while watching: a file's, or the sound device's
// (printed "DEVICE: REASON").
using RenderFailure = std::variant<IoError, DeviceFailure>;

// What the watch does with each new plan: the call to swap. The WAV file's is
// WavFileRender; the sound device's is PlayingRender (app/play.h), which
// stops the sound playing and starts the new plan's, returning once it
// plays, and calls the WAV file's render too. Returns every failure to
// print, in order, none when all went well; the watch goes on after them.
using PlanRender = std::function<std::vector<RenderFailure>(const TonePlan& plan, const StopAsked& stop)>;

// Renders into the WAV file at `output` as one render does, except that a
// regular file there is replaced only once the new one is whole
// (render/wav_replacement_sink.h). A render stopped part-way leaves the
// older file as it was.
PlanRender WavFileRender(std::string output, const RenderOptions& options);

// Watches `score` and hands each new plan to `render`. Returns nothing once
// ended by a signal, or the error that ended the watch itself: the score's
// directory cannot be watched, or went away.
[[nodiscard]] std::optional<IoError> WatchScore(const std::string& score, const PlanRender& render);

}  // namespace tonerender
