/*
 * Translates between output formats, their names and file extensions, mostly by scanning one
 * constant table in order. A path is cut to its last component, then to the text from its last
 * dot, which is tried against the table, the .aif alias and the refused extensions in turn. The
 * views handed out refer to static storage, so they stay valid.
 */
#include "encode/audio_format.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tonerender {
namespace {

// A format without a row here cannot be found by name, and ExtensionOf gives it ".wav".
constexpr std::array<FormatName, 6> Names = {{
    {"wav", AudioFormat::Wav, ".wav"},
    {"flac", AudioFormat::Flac, ".flac"},
    {"ogg", AudioFormat::Vorbis, ".ogg"},
    {"opus", AudioFormat::Opus, ".opus"},
    {"mp3", AudioFormat::Mp3, ".mp3"},
    {"aiff", AudioFormat::Aiff, ".aiff"},
}};

// Audio formats whose names people give their files, but which are not written.
constexpr std::array<std::string_view, 3> RefusedExtensions = {".m4a", ".aac", ".wma"};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is undefined for negative values other than EOF, which a plain char can
           // hold for non-ASCII bytes.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::span<const FormatName> FormatNames() { return Names; }

std::optional<AudioFormat> FormatNamed(std::string_view name) {
  for (const FormatName& entry : Names) {
    if (entry.name == name) return entry.format;
  }
  return std::nullopt;
}

std::string_view ExtensionOf(AudioFormat format) {
  for (const FormatName& entry : Names) {
    if (entry.format == format) return entry.extension;
  }
  return ".wav";
}

PathFormat FormatOfPath(std::string_view path) {
  // Directories go first, so that "out.d/take" has no extension rather than ".d/take".
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A dot that starts the name marks a hidden file, not an extension.
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string_view extension = name.substr(dot);
  for (const FormatName& entry : Names) {
    if (SameIgnoringCase(extension, entry.extension)) return {entry.format, {}};
  }
  if (SameIgnoringCase(extension, ".aif")) return {AudioFormat::Aiff, {}};
  for (const std::string_view refused : RefusedExtensions) {
    // The format is Wav here too, so only a non-empty refused_extension tells "a.m4a" from
    // "a.wav".
    if (SameIgnoringCase(extension, refused)) return {AudioFormat::Wav, refused};
  }
  return {};
}

bool NeedsSeekableOutput(AudioFormat format) { return format == AudioFormat::Aiff; }

}  // namespace tonerender
