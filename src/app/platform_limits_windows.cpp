/*
 * Refuses a parsed command line that asks for sound or watching, and lists the same limits for
 * --help, so both texts must change together.
 */
#include "app/platform_limits.h"

namespace tonerender {

std::optional<std::string> UnavailableHere(const CommandLine& line) {
  // With both --play and --watch set, this test comes first and its message alone is returned.
  if (line.play) return "--play is not available on Windows: this build has no sound device of its own";
  if (line.watch) return "--watch is not available on Windows: this build has no watch of a file's saves";
  return std::nullopt;
}

std::string_view UnavailableHereHelp() {
  return "\n"
         "On Windows: --play, --device and --watch are not available (no sound\n"
         "device or watch of a file's saves there yet), nor are the encoded formats\n"
         "(flac, ogg, opus, mp3, aiff; wav and midi are); no FIFO is looked for at\n"
         "a path, and links are followed as Windows follows them, without the\n"
         "owner rule for links in sticky directories.\n";
}

}  // namespace tonerender
