#pragma once
// Watching one file for saves, and for the signals that end the watch.
//
// The file's directory is watched (inotify), not the file itself, so that
// every way an editor saves is seen under the file's name: writing in place
// (IN_CLOSE_WRITE), writing a new file and renaming it over (IN_MOVED_TO),
// renaming the old one away (IN_MOVED_FROM), deleting and creating it again
// (IN_DELETE, IN_CREATE), and a change of the entry itself (IN_ATTRIB: a
// touch, a chmod). Events under any other name in the directory (the WAV
// file a render writes beside the score, an editor's swap file) are passed
// over. Plain writes that keep the file open (IN_MODIFY) are not waited for:
// a save is complete when its writer closes or renames the file.
//
// SIGINT and SIGTERM are blocked from Start on, in the calling thread and in
// every thread it starts later (the render's helpers), and taken through a
// descriptor instead (signalfd): a render is never cut short by a signal
// handler, and the watch ends at the next Wait, or between two runs of a
// render that asks StopRequested.

#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "io/io_error.h"
#include "io/unique_fd.h"

namespace tonerender {

// How long a save must have been quiet before it is taken: several writes
// closer together than this (an editor's write, rename and chmod; a burst of
// saves) give one change. 40 ms is far shorter than a person's next save and
// far longer than the steps of one save, which come within a millisecond or
// two of each other even on a loaded machine.
inline constexpr std::chrono::milliseconds SaveQuietTime{40};

enum class WatchEvent {
  Changed,  // the file's name was touched, and has been quiet since for SaveQuietTime
  Stopped,  // SIGINT or SIGTERM arrived
};

class ScoreWatch {
 public:
  ScoreWatch(const ScoreWatch&) = delete;
  ScoreWatch& operator=(const ScoreWatch&) = delete;
  ScoreWatch(ScoreWatch&& other) noexcept;
  ScoreWatch& operator=(ScoreWatch&&) = delete;
  // Gives the calling thread back its signal mask; a signal taken stays taken.
  ~ScoreWatch();

  // Blocks the two signals and watches the directory of `path` for its last
  // name (the working directory for a name without a slash). A directory that
  // cannot be watched is an error on the directory, and nothing stays changed.
  [[nodiscard]] static std::variant<ScoreWatch, IoError> Start(const std::string& path);

  // Waits for the next change, or for the end. A directory that goes away
  // (deleted, renamed) ends the watch with ENOENT on it.
  [[nodiscard]] std::variant<WatchEvent, IoError> Wait();

  // True once SIGINT or SIGTERM has arrived; asks without waiting.
  [[nodiscard]] bool StopRequested();

 private:
  ScoreWatch() = default;

  // Takes the events at hand. `touched` is set when one concerns the name.
  [[nodiscard]] std::optional<IoError> ReadEvents(bool& touched);

  std::string directory_;
  std::string name_;
  UniqueFd events_;   // inotify, non-blocking
  UniqueFd signals_;  // signalfd of SIGINT and SIGTERM, non-blocking
  sigset_t old_mask_{};
  bool restore_mask_ = false;  // false in a moved-from watch
  bool stopped_ = false;
};

}  // namespace tonerender
