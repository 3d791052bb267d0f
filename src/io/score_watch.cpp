#include "io/score_watch.h"

#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tonerender {
namespace {

constexpr std::uint32_t WatchedEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The events after which a save is whole.
constexpr std::uint32_t EndsSave = IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB;

// The directory itself went away, and with it every event of the name.
constexpr std::uint32_t DirectoryGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

ScoreWatch::ScoreWatch(ScoreWatch&& other) noexcept
    : directory_(std::move(other.directory_)),
      name_(std::move(other.name_)),
      events_(std::move(other.events_)),
      signals_(std::move(other.signals_)),
      old_mask_(other.old_mask_),
      restore_mask_(std::exchange(other.restore_mask_, false)),
      stopped_(other.stopped_) {}

ScoreWatch::~ScoreWatch() {
  if (restore_mask_) pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

std::variant<ScoreWatch, IoError> ScoreWatch::Start(const std::string& path) {
  ScoreWatch watch;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    watch.directory_ = ".";
    watch.name_ = path;
  } else {
    // "/name" is watched in "/", the slash kept; "dir/name" in "dir".
    watch.directory_.assign(path, 0, slash == 0 ? 1 : slash);
    watch.name_.assign(path, slash + 1);
  }
  watch.events_ = UniqueFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!watch.events_.valid()) return IoError{watch.directory_, errno};
  if (inotify_add_watch(watch.events_.get(), watch.directory_.c_str(), WatchedEvents) < 0) {
    return IoError{watch.directory_, errno};
  }
  const sigset_t ending = EndingSignals();
  watch.signals_ = UniqueFd(signalfd(-1, &ending, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!watch.signals_.valid()) return IoError{{}, errno};
  const int error = pthread_sigmask(SIG_BLOCK, &ending, &watch.old_mask_);
  if (error != 0) return IoError{{}, error};
  watch.restore_mask_ = true;
  return watch;
}

bool ScoreWatch::StopRequested() {
  if (stopped_) return true;
  signalfd_siginfo info{};
  while (true) {
    const ssize_t got = ::read(signals_.get(), &info, sizeof info);
    if (got == static_cast<ssize_t>(sizeof info)) {
      stopped_ = true;
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

std::optional<IoError> ScoreWatch::ReadEvents(Touch& last) {
  // Room for many events with names as long as a name may be.
  alignas(inotify_event) std::array<char, std::size_t{64} << 10> buffer{};
  while (true) {
    const ssize_t got = ::read(events_.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return std::nullopt;
      return IoError{directory_, errno};
    }
    for (ssize_t at = 0; at < got;) {
      inotify_event event{};
      std::memcpy(&event, buffer.data() + at, sizeof event);
      const char* name = buffer.data() + at + sizeof event;
      at += static_cast<ssize_t>(sizeof event + event.len);
      if ((event.mask & DirectoryGone) != 0) return IoError{directory_, ENOENT};
      // Events were lost: the name's may have been among them, its save
      // begun or ended.
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        last = Touch::Starts;
      } else if (event.len > 0 && name_ == name) {
        last = (event.mask & EndsSave) != 0 ? Touch::Ends : Touch::Starts;
      }
    }
  }
}

std::variant<WatchEvent, IoError> ScoreWatch::Wait() {
  using Clock = std::chrono::steady_clock;
  // Set once the name is touched, and moved by every later touch: the end of
  // the spell the name must be left alone for. Other names move nothing.
  std::optional<Clock::time_point> quiet_until;
  while (true) {
    if (StopRequested()) return WatchEvent::Stopped;
    int timeout = -1;
    if (quiet_until) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*quiet_until - Clock::now());
      if (left.count() <= 0) return WatchEvent::Changed;
      timeout = static_cast<int>(left.count());
    }
    std::array<pollfd, 2> fds = {{{events_.get(), POLLIN, 0}, {signals_.get(), POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      return IoError{directory_, errno};
    }
    if ((fds[0].revents & POLLIN) != 0) {
      Touch last = Touch::None;
      if (auto error = ReadEvents(last)) return std::move(*error);
      if (last != Touch::None) {
        quiet_until = Clock::now() + (last == Touch::Ends ? SaveSettleTime : SaveQuietTime);
      }
    }
  }
}

}  // namespace tonerender
