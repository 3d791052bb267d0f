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

// How long the name must have been left alone before a save is taken, so
// that the steps of one save and a burst of saves give one render. The time
// runs from the last event of the name, and depends on that event:
//
// - SaveSettleTime after an event that ends a save (closed after writing,
//   renamed into place, its times or mode set): the save is whole, and the
//   render starts almost at once. 5 ms is far longer than the gaps between
//   writes that a program makes in a row (tens of microseconds) and short
//   against a render, so that a save is heard within a few milliseconds.
// - SaveQuietTime after an event that starts one (created, deleted, renamed
//   away): its end is still to come, and is waited for. 40 ms is longer than
//   the steps of any editor's save, even on a loaded machine, and far shorter
//   than a person's next save; a score deleted for good is then found
//   missing.
inline constexpr std::chrono::milliseconds SaveSettleTime{5};
inline constexpr std::chrono::milliseconds SaveQuietTime{40};

enum class WatchEvent {
  Changed,  // the file's name was touched, and has been left alone since (SaveSettleTime, SaveQuietTime)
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

  // What the last event of the name among those at hand was.
  enum class Touch { None, Starts, Ends };

  // Takes the events at hand; `last` is left alone when none is the name's.
  [[nodiscard]] std::optional<IoError> ReadEvents(Touch& last);

  std::string directory_;
  std::string name_;
  UniqueFd events_;   // inotify, non-blocking
  UniqueFd signals_;  // signalfd of SIGINT and SIGTERM, non-blocking
  sigset_t old_mask_{};
  bool restore_mask_ = false;  // false in a moved-from watch
  bool stopped_ = false;
};

}  // namespace tonerender
