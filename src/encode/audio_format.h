#pragma once
// The formats the output can be written in, and how an output's name or a
// --format argument chooses one.

#include <optional>
#include <span>
#include <string_view>

#include "tonerender/vocabulary.h"

namespace tonerender {

// AudioFormat (tonerender/vocabulary.h): Wav is the WAV writer's
// (audio/wav_writer.h); the others are encoded (encode/sample_encoder.h).

// The formats by their names, as --format takes them and --help lists them,
// each with the extension that a render beside its score is given.
struct FormatName {
  std::string_view name;
  AudioFormat format;
  std::string_view extension;  // with its dot
};
std::span<const FormatName> FormatNames();

// The format named `name` (one of FormatNames, exactly), if any.
std::optional<AudioFormat> FormatNamed(std::string_view name);

// The extension a render of `format` beside its score is given (".flac").
std::string_view ExtensionOf(AudioFormat format);

// What an output's name says of its format, by its extension (letter case
// aside): one of ours (.aif is AIFF too); one of a known audio format that
// is not written (.m4a, .aac, .wma), refused; or none of them, which is WAV.
struct PathFormat {
  AudioFormat format = AudioFormat::Wav;
  std::string_view refused_extension;  // with its dot; empty unless refused
};
PathFormat FormatOfPath(std::string_view path);

// True when this build writes the encoded formats; else it writes WAV only
// (a build for another system, without the encoding libraries).
bool EncodedFormatsBuilt();

// True when the format fills in fields at its start once its end is known,
// so that it cannot be written to a stream that cannot seek.
bool NeedsSeekableOutput(AudioFormat format);

}  // namespace tonerender
