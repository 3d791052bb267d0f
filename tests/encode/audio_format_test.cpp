/*
 * Checks how output paths, format names and extensions map to each other. One table of paths pins
 * what FormatOfPath picks, including extensions it refuses and dots that do not start an
 * extension; a walk over FormatNames() then sends each entry through FormatNamed, ExtensionOf and
 * FormatOfPath and expects the same format back.
 */
#include "encode/audio_format.h"

#include <string_view>

#include <gtest/gtest.h>

namespace tonerender {
namespace {

TEST(AudioFormatTest, TheExtensionChoosesTheFormatInAnyCase) {
  struct Case {
    std::string_view path;
    AudioFormat format;
    // Expected in lower case whatever the path's case: a.AAC gives .aac. The format is Wav there
    // too, so it alone does not tell a refusal from a plain WAV name.
    std::string_view refused;
  };
  const Case cases[] = {
      {"tune.wav", AudioFormat::Wav, ""},
      {"tune.flac", AudioFormat::Flac, ""},
      {"songs/TUNE.FLAC", AudioFormat::Flac, ""},
      {"a.ogg", AudioFormat::Vorbis, ""},
      {"a.opus", AudioFormat::Opus, ""},
      {"a.Mp3", AudioFormat::Mp3, ""},
      {"a.aiff", AudioFormat::Aiff, ""},
      {"a.aif", AudioFormat::Aiff, ""},
      {"a.m4a", AudioFormat::Wav, ".m4a"},
      {"a.AAC", AudioFormat::Wav, ".aac"},
      {"a.wma", AudioFormat::Wav, ".wma"},
      // Any other name is WAV, as it always was.
      {"tune", AudioFormat::Wav, ""},
      {"tune.snd", AudioFormat::Wav, ""},
      {"tune.flac.bak", AudioFormat::Wav, ""},
      {".flac", AudioFormat::Wav, ""},            // a hidden file, not an extension
      {"songs.flac/tune", AudioFormat::Wav, ""},  // the directory's dot is not the name's
      {"out/", AudioFormat::Wav, ""},
  };
  for (const Case& c : cases) {
    const PathFormat got = FormatOfPath(c.path);
    EXPECT_EQ(got.format, c.format) << c.path;
    EXPECT_EQ(got.refused_extension, c.refused) << c.path;
  }
}

TEST(AudioFormatTest, EveryNameReadsBackAsItsFormatWithItsExtension) {
  for (const FormatName& entry : FormatNames()) {
    EXPECT_EQ(FormatNamed(entry.name), entry.format) << entry.name;
    EXPECT_EQ(ExtensionOf(entry.format), entry.extension) << entry.name;
    // The x is needed: a bare .flac counts as a hidden file and would give Wav.
    EXPECT_EQ(FormatOfPath(std::string("x").append(entry.extension)).format, entry.format) << entry.name;
  }
  EXPECT_EQ(FormatNamed("FLAC"), std::nullopt);  // names are exact, as options are
  EXPECT_EQ(FormatNamed("vorbis"), std::nullopt);
  EXPECT_EQ(FormatNamed(""), std::nullopt);
}

}  // namespace
}  // namespace tonerender
