// The version: the library that is loaded reports the version of the headers
// it was built with, and those headers carry the project's version, with the
// string made of the three numbers.

#include <string>

#include <gtest/gtest.h>

#include "tonerender/tonerender_c.h"
#include "tonerender/version.h"

namespace tonerender::library_test {
namespace {

TEST(VersionTest, LoadedLibraryHeaderAndProjectAgree) {
  const char* const loaded = tonerender_version();
  ASSERT_NE(loaded, nullptr);
  EXPECT_STREQ(loaded, TONERENDER_VERSION_STRING);
  EXPECT_EQ(std::string(TONERENDER_VERSION_STRING), std::to_string(TONERENDER_VERSION_MAJOR) + "." +
                                                        std::to_string(TONERENDER_VERSION_MINOR) + "." +
                                                        std::to_string(TONERENDER_VERSION_PATCH));
  // The header on the include path is this build's, not an older installed one.
  EXPECT_STREQ(TONERENDER_VERSION_STRING, TONERENDER_PROJECT_VERSION);
  // The same static string on every call, for callers that keep the pointer.
  EXPECT_EQ(tonerender_version(), loaded);
}

}  // namespace
}  // namespace tonerender::library_test
