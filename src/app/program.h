#pragma once
// The whole program once the system's entry has set the process up (main.cpp
// on POSIX, main_windows.cpp on Windows): the command line read, run, and its
// failures printed, one line each.

#include "app/driver.h"

namespace tonerender {

// Runs the program on `argc` arguments `argv` (the program's name first), in
// UTF-8, each render with `options`, and returns its exit status: 0, 1 when a
// file cannot be read or written, 2 for a command line that cannot be run.
int RunProgram(int argc, char** argv, const RenderOptions& options);

}  // namespace tonerender
