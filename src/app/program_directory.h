#pragma once
// Where the running executable lives: the output file goes beside it.

#include <string>
#include <string_view>

namespace tonerender {

// The directory part of `path`: from its start (one leading double quote
// skipped) through its last "/" (on Windows "/" or "\"), the separator
// included; empty when there is none.
std::string DirectoryPart(std::string_view path);

// DirectoryPart of "/proc/self/exe"'s target (on Windows of the module's
// own name, GetModuleFileNameW, in UTF-8, of any length), or of `argv0` when
// that cannot be read (of the empty text when `argv0` is null). Running out of
// memory throws std::bad_alloc: it never sends the output elsewhere.
std::string ProgramDirectory(const char* argv0);

}  // namespace tonerender
