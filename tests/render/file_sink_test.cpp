// The output at a path is opened at Begin and not before, so that a render
// that has not taken all of its memory yet has touched nothing there.

#include "render/file_sink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "support/temp_dir.h"

namespace tonerender {
namespace {

TEST(FileSinkTest, NothingIsCreatedBeforeBegin) {
  TempDir dir;
  const fs::path path = dir.path() / "out.wav";
  const auto sink_made = WavFileAt(path.string(), 4096, true);
  FileSink& sink = *sink_made;
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  sink.Begin(1);
  EXPECT_FALSE(sink.failed());
  // A file the run makes is unnamed until it is whole (io/output_file.h).
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  sink.AppendSample(7);
  const std::optional<IoError> error = sink.Finish();
  EXPECT_FALSE(error.has_value()) << error->Message();
  EXPECT_EQ(fs::file_size(path), 44u + 2u);
}

TEST(FileSinkTest, AnOutputThatCannotBeOpenedFailsAtBeginAndIsReportedByFinish) {
  TempDir dir;
  const fs::path path = dir.path() / "missing" / "out.wav";
  const auto sink_made = WavFileAt(path.string(), 4096, true);
  FileSink& sink = *sink_made;
  EXPECT_FALSE(sink.failed());
  sink.Begin(1);
  EXPECT_TRUE(sink.failed());
  const std::optional<IoError> error = sink.Finish();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->path, path.string());
  EXPECT_EQ(error->error_number, ENOENT);
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

}  // namespace
}  // namespace tonerender
