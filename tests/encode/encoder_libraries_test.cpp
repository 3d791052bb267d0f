// Loading the encoding libraries: what a library that is missing, one that is
// not the library asked for, and a file that is no library at all each give,
// and that the process's own copies load.

#include "encode/encoder_libraries.h"

#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tonerender {
namespace {

// Whether a load left every slot of its table empty, as a failed one must.
#define TONERENDER_UNSET(prefix, name) &&loaded.functions.name == nullptr
template <typename Functions>
bool AllUnset(const LoadedLibrary<Functions>& loaded);
template <>
bool AllUnset(const LoadedLibrary<FlacFunctions>& loaded) {
  return true TONERENDER_FLAC_FUNCTIONS(TONERENDER_UNSET);
}
template <>
bool AllUnset(const LoadedLibrary<OpusencFunctions>& loaded) {
  return true TONERENDER_OPUSENC_FUNCTIONS(TONERENDER_UNSET);
}
template <>
bool AllUnset(const LoadedLibrary<SndfileFunctions>& loaded) {
  return true TONERENDER_SNDFILE_FUNCTIONS(TONERENDER_UNSET);
}
#undef TONERENDER_UNSET

struct Failed {
  std::string reason;
  bool unset;  // every function null
};

template <typename Functions>
Failed FailedLoad(const LoadedLibrary<Functions>& loaded) {
  return {loaded.unavailable, AllUnset(loaded)};
}

TEST(EncoderLibraries, ALibraryThatCannotBeLoadedIsOneLineNamingItsPackage) {
  const TempDir dir;
  // A file the loader opens and refuses, under a name with a line end, which
  // the loader's message repeats.
  const std::string not_a_library = (dir / "not\na library.so").string();
  {
    std::FILE* file = std::fopen(not_a_library.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("text\n", file);
    ASSERT_EQ(std::fclose(file), 0);
  }
  const std::string escaped = (dir / "not\\na library.so").string();
  struct Case {
    const char* what;
    std::function<Failed()> load;
    std::string reason;  // exact, or with `prefix_only` its start
    bool prefix_only = false;
  };
  const Case cases[] = {
      {"a SONAME the loader finds nowhere",
       [] {
         return FailedLoad(LoadFlac({"libFLAC.so.0-absent", "libflac12"}));
       },
       "libFLAC.so.0-absent is not installed (apt-get install libflac12)"},
      {"another library under the SONAME, without the functions",
       [] {
         return FailedLoad(LoadOpusenc({"libFLAC.so.12", "libopusenc0"}));
       },
       "libFLAC.so.12 has no function ope_comments_create (apt-get install libopusenc0)"},
      {"a file that is no library",
       [&] {
         return FailedLoad(LoadSndfile({not_a_library.c_str(), "libsndfile1"}));
       },
       escaped + " cannot be loaded: " + escaped + ": ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Failed failed = c.load();
    if (c.prefix_only) {
      EXPECT_EQ(failed.reason.substr(0, c.reason.size()), c.reason) << failed.reason;
      EXPECT_TRUE(failed.reason.ends_with(" (apt-get install libsndfile1)")) << failed.reason;
    } else {
      EXPECT_EQ(failed.reason, c.reason);
    }
    EXPECT_EQ(failed.reason.find('\n'), std::string::npos) << failed.reason;
    EXPECT_TRUE(failed.unset);
  }
}

// The program's own libraries, which the build's -dev packages bring, under
// the SONAMEs and with the functions the program names.
TEST(EncoderLibraries, TheInstalledLibrariesLoad) {
  EXPECT_EQ(Flac().unavailable, "");
  EXPECT_EQ(Opusenc().unavailable, "");
  EXPECT_EQ(Sndfile().unavailable, "");
}

}  // namespace
}  // namespace tonerender
