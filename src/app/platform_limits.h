#pragma once
// What the program cannot do on the system it was built for: options of the
// command line that need a part this system's build has not.

#include <optional>
#include <string>
#include <string_view>

#include "app/command_line.h"

namespace tonerender {

// The one line (after "tonerender: ") that refuses `line` here, status 2,
// before anything is read; none when this system can run it.
[[nodiscard]] std::optional<std::string> UnavailableHere(const CommandLine& line);

// What --help adds of this system's limits after its own text: empty, or
// lines ending with a line end.
std::string_view UnavailableHereHelp();

}  // namespace tonerender
