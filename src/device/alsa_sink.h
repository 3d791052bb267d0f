#pragma once
// The render played on a sound device through ALSA (alsa_library.h): the
// device is opened at Begin and takes each run as the render hands it over,
// so the first sound comes as soon as the first tone is rendered, long before
// the last one. Writing waits for the device, which plays in real time: the
// render then goes at the pace of the sound.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "device/alsa_library.h"
#include "device/device_failure.h"
#include "io/io_error.h"
#include "render/render_sink.h"

namespace tonerender {

class AlsaSink final : public RenderSink {
 public:
  // Loads the sound library (alsa::Load); a library that cannot be loaded is
  // this sink's failure, from Begin on. Nothing is opened here. `stop`, when
  // given, outlives the sink and stops the sound as a stop signal does once
  // another thread sets it: seen before each write of at most 2048 samples
  // (46 ms of sound) and once the drain's wait ends, so within about the
  // device's buffer (0.1 s). A watch, whose signals are blocked in every
  // thread and taken through a descriptor (io/score_watch.h), stops its sound
  // so.
  explicit AlsaSink(std::string device, const std::atomic<bool>* stop = nullptr);
  AlsaSink(const AlsaSink&) = delete;
  AlsaSink& operator=(const AlsaSink&) = delete;
  // A device still open is dropped: what it holds is not played.
  ~AlsaSink() override;

  // Opens the device for 16-bit mono samples at 44100 Hz, letting ALSA
  // convert the rate where the device cannot take it. A device that cannot
  // be opened, or refuses that format, is the sink's failure.
  void Begin(std::uint64_t total_samples) override;
  void AppendSample(std::int16_t value) override;
  void AppendRun(std::span<const std::int16_t> run, bool first_use) override;
  void BeforeWait() override;
  [[nodiscard]] bool failed() const override { return failure_.has_value() || stopped_; }

  // Plays what the device still holds to its end (drain) and closes it. On a
  // stop signal (device/stop_signals.h), met here or while writing, the
  // device is dropped instead, at once, and the run ends with EINTR; so too
  // once `stop` is set. Any
  // failure is an IoError on the device's name; failure() says it in words.
  [[nodiscard]] std::optional<IoError> Finish() override;

  // Why the sound stopped, other than a stop signal, or nothing.
  [[nodiscard]] const std::optional<DeviceFailure>& failure() const { return failure_; }

  // Underruns met and recovered from: the device ran dry and was restarted,
  // which the listener hears as a gap.
  [[nodiscard]] std::uint64_t underruns() const { return underruns_; }

 private:
  void Write(std::span<const std::int16_t> samples);
  void WritePending();
  void Fail(int error, std::string_view what);
  void Drop();
  [[nodiscard]] bool StopAsked() const;

  std::string device_;
  const alsa::Library* alsa_;
  const std::atomic<bool>* stop_;
  alsa::Pcm* pcm_ = nullptr;
  std::optional<DeviceFailure> failure_;
  int error_number_ = 0;
  bool stopped_ = false;
  std::uint64_t underruns_ = 0;
  // AppendSample's samples, gathered into writes of a useful size.
  std::array<std::int16_t, 4096> pending_{};
  std::size_t pending_count_ = 0;
};

}  // namespace tonerender
