#include "device/alsa_sink.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "audio/sample_rate.h"
#include "device/stop_signals.h"

namespace tonerender {
namespace {

// The device's buffer, in microseconds: a tenth of a second rides over a busy
// moment of the machine, and a drop silences it at once whatever its length.
constexpr unsigned BufferMicroseconds = 100000;

// Samples in one write at most, about 46 ms: a stop signal that comes between
// two waits (so no wait ends with EINTR) is still seen within that time.
constexpr std::size_t FramesPerWrite = 2048;

// ALSA's errors are negated errno values, with a few of its own above
// alsa::ErrorBegin; those are no errno and count as EIO.
int ErrnoOf(int alsa_error) {
  const int error = -alsa_error;
  return error > 0 && error < alsa::ErrorBegin ? error : EIO;
}

}  // namespace

AlsaSink::AlsaSink(std::string device, const std::atomic<bool>* stop)
    : device_(std::move(device)), alsa_(alsa::Load()), stop_(stop) {}

bool AlsaSink::StopAsked() const {
  return StopSignal() != 0 || (stop_ != nullptr && stop_->load(std::memory_order_acquire));
}

AlsaSink::~AlsaSink() { Drop(); }

void AlsaSink::Fail(int error, std::string_view what) {
  if (failure_) return;
  std::string reason(what);
  if (error != 0) {
    reason += reason.empty() ? "" : " (";
    reason += alsa_->strerror(error);
    if (!what.empty()) reason += ')';
  }
  failure_ = DeviceFailure{device_, std::move(reason)};
  error_number_ = error != 0 ? ErrnoOf(error) : ENOENT;
}

void AlsaSink::Drop() {
  if (pcm_ == nullptr) return;
  alsa_->pcm_drop(pcm_);
  alsa_->pcm_close(pcm_);
  pcm_ = nullptr;
}

void AlsaSink::Begin(std::uint64_t /*total_samples*/) {
  if (alsa_ == nullptr) {
    failure_ = DeviceFailure{device_, std::string("no sound library: ").append(alsa::LibraryName) +
                                          " cannot be loaded (Debian's package libasound2 installs it)"};
    error_number_ = ENOENT;
    return;
  }
  if (StopAsked()) {
    stopped_ = true;
    return;
  }
  const int opened = alsa_->pcm_open(&pcm_, device_.c_str(), alsa::Playback, 0);
  if (opened < 0) {
    pcm_ = nullptr;
    // ALSA says ENOENT of a name its configuration does not define, as of a
    // card that is not there.
    Fail(opened == -ENOENT ? 0 : opened, opened == -ENOENT ? "no such device" : "");
    return;
  }
  // Resampling allowed: a device at 48000 Hz (dmix, most hardware) plays the
  // score through ALSA's rate converter.
  const int set = alsa_->pcm_set_params(pcm_, alsa::Signed16, alsa::ReadWriteInterleaved, 1,
                                        static_cast<unsigned>(SampleRate), 1, BufferMicroseconds);
  if (set < 0) {
    Fail(set, "does not take 16-bit mono samples at 44100 Hz");
    Drop();
  }
}

void AlsaSink::Write(std::span<const std::int16_t> samples) {
  while (!samples.empty() && !failed()) {
    if (StopAsked()) {
      stopped_ = true;
      return;
    }
    const std::size_t frames = std::min(samples.size(), FramesPerWrite);
    const alsa::SignedFrames written = alsa_->pcm_writei(pcm_, samples.data(), frames);
    if (written >= 0) {
      samples = samples.subspan(static_cast<std::size_t>(written));
      continue;
    }
    const int error = static_cast<int>(written);
    if (error == -EINTR) continue;  // a signal: the loop's start sees whether it stops the sound
    // An underrun (EPIPE) or a suspended device (ESTRPIPE) is restarted, and
    // the samples not written go out again; anything else ends the sound.
    if (alsa_->pcm_recover(pcm_, error, 1) < 0) {
      Fail(error, "cannot play");
      return;
    }
    if (error == -EPIPE) ++underruns_;
  }
}

void AlsaSink::WritePending() {
  const std::size_t count = std::exchange(pending_count_, 0);
  Write(std::span<const std::int16_t>(pending_).first(count));
}

void AlsaSink::AppendSample(std::int16_t value) {
  if (failed()) return;
  pending_[pending_count_++] = value;
  if (pending_count_ == pending_.size()) WritePending();
}

void AlsaSink::AppendRun(std::span<const std::int16_t> run, bool /*first_use*/) {
  if (pending_count_ > 0) WritePending();
  Write(run);
}

void AlsaSink::BeforeWait() {
  if (pending_count_ > 0) WritePending();
}

std::optional<IoError> AlsaSink::Finish() {
  if (pending_count_ > 0 && !failed()) WritePending();
  if (!failed()) {
    // The end of the sound plays out; a stop signal during it ends the wait.
    while (true) {
      const int drained = alsa_->pcm_drain(pcm_);
      if (drained == 0) break;
      if (drained != -EINTR && drained != -EAGAIN) {
        Fail(drained, "cannot play");
        break;
      }
      if (StopAsked()) {
        stopped_ = true;
        break;
      }
    }
  }
  if (StopAsked() && !failure_) stopped_ = true;
  if (!failed() && pcm_ != nullptr) {
    const int closed = alsa_->pcm_close(std::exchange(pcm_, nullptr));
    if (closed < 0) Fail(closed, "cannot play");
  }
  Drop();
  if (stopped_) return IoError{device_, EINTR};
  if (failure_) return IoError{device_, error_number_};
  return std::nullopt;
}

}  // namespace tonerender
