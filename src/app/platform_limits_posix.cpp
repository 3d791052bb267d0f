#include "app/platform_limits.h"

namespace tonerender {

// A POSIX build has every part of the program.
std::optional<std::string> UnavailableHere(const CommandLine& /*line*/) { return std::nullopt; }

std::string_view UnavailableHereHelp() { return {}; }

}  // namespace tonerender
