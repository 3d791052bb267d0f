#pragma once
// Where the running executable lives: the output file goes beside it.

#include <optional>
#include <string>
#include <string_view>

namespace tonerender {

// The target of the symbolic link `link`, read whole however long: the buffer
// starts at 255 bytes and, while a read fills it exactly, grows to the bytes
// read plus 256 and the link is read again. Empty optional when a read fails.
std::optional<std::string> ReadLinkWhole(const std::string& link);

// The directory part of `path`: from its start (one leading double quote
// skipped) through its last "/", the "/" included; empty when there is none.
std::string DirectoryPart(std::string_view path);

// DirectoryPart of "/proc/self/exe"'s target, or of `argv0` when the link
// cannot be read (of the empty text when `argv0` is null).
std::string ProgramDirectory(const char* argv0);

}  // namespace tonerender
