#pragma once
// The runs of the MIDI and ringtone bridges: a score written as a Standard
// MIDI File, and a MIDI file or ringtone text imported as a score.

#include <optional>

#include "app/command_line.h"
#include "app/run_command.h"

namespace tonerender {

// The first line of `score` written as a MIDI file (midi/midi_writer.h) to
// `output`, which is opened only once the file is made.
std::optional<RunError> WriteMidiBetween(const ScoreInput& score, const WavOutput& output);

// --import: the file read whole and its melody written as a score, one line
// with a line end, to -o's file or standard output. Every rounding, moved
// note and dropped event is one line on standard error,
// "tonerender: FILE: SENTENCE", or with --quiet one summary line. Input that
// cannot be read writes nothing.
std::optional<RunError> RunImport(const CommandLine& line);

}  // namespace tonerender
