#pragma once
// SIGINT (Ctrl+C) and SIGTERM while the sound plays: caught, not fatal, so
// that the device is dropped at once and any file being written is left as a
// failed run leaves it; the program then ends by the same signal (as a
// process that a shell's Ctrl+C stops must, for the shell's status 130 or
// 143 and its own handling of the signal).
//
// For --play alone. A watch (io/score_watch.h) takes the same two signals
// through a descriptor, blocked in every thread, and installs no handler:
// its sound is stopped by the flag an AlsaSink may be given.

#include <csignal>

namespace tonerender {

// From here on, SIGINT and SIGTERM are recorded rather than fatal. The
// handlers are installed without SA_RESTART: a wait in a read or a write
// that the signal meets ends with EINTR. The render's helper threads take no
// signal (audio/tone_cache.h), so the signal meets the thread that reads the
// score and writes to the device.
void CatchStopSignals();

// The first of the two signals caught since CatchStopSignals, or 0.
int StopSignal();

}  // namespace tonerender
