#include "app/play.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "device/alsa_sink.h"
#include "device/stop_signals.h"
#include "io/stream_sink.h"
#include "render/file_sink.h"
#include "render/tee_sink.h"
#include "render/wav_sink.h"

namespace tonerender {
namespace {

[[nodiscard]] std::optional<IoError> RenderInto(const TonePlan& plan, AlsaSink& sound,
                                                const std::optional<WavOutput>& output,
                                                const RenderOptions& options) {
  if (!output) return Render(plan, options.synthesis, sound);
  if (output->standard_output) {
    StreamSink bytes(UniqueFd(STDOUT_FILENO), output->name);
    WavSink wav(bytes, options.write_buffer_size, options.reserve);
    TeeSink both(sound, wav);
    return Render(plan, options.synthesis, both);
  }
  const std::unique_ptr<FileSink> file = WavFileAt(output->name, options.write_buffer_size, options.reserve);
  TeeSink both(sound, *file);
  return Render(plan, options.synthesis, both);
}

// Passes everything on to `inner`, and calls `begun` once its Begin is done.
class BegunSink final : public RenderSink {
 public:
  BegunSink(RenderSink& inner, std::function<void()> begun) : inner_(inner), begun_(std::move(begun)) {}

  void Begin(std::uint64_t total_samples) override {
    inner_.Begin(total_samples);
    begun_();
  }
  void AppendSample(std::int16_t value) override { inner_.AppendSample(value); }
  void AppendRun(std::span<const std::int16_t> run, bool first_use) override {
    inner_.AppendRun(run, first_use);
  }
  void BeforeWait() override { inner_.BeforeWait(); }
  [[nodiscard]] bool failed() const override { return inner_.failed(); }
  [[nodiscard]] std::optional<IoError> Finish() override { return inner_.Finish(); }

 private:
  RenderSink& inner_;
  std::function<void()> begun_;
};

// The sound of one plan at a time, on a thread of its own.
class Player {
 public:
  Player(std::string device, Synthesis synthesis) : device_(std::move(device)), synthesis_(synthesis) {}
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;
  ~Player() { Stop(); }

  // Stops the sound playing, if any, and waits for its thread to end.
  void Stop() {
    stop_.store(true, std::memory_order_release);
    if (thread_.joinable()) thread_.join();
  }

  // Stop, then plays `plan` from its start; returns once the device is open
  // or has failed to open, with that failure.
  [[nodiscard]] std::optional<RenderFailure> Start(const TonePlan& plan) {
    Stop();
    stop_.store(false, std::memory_order_release);
    opening_failure_.reset();
    out_of_memory_ = false;
    std::promise<void> begun;
    std::future<void> opened = begun.get_future();
    try {
      thread_ = std::thread([this, plan, begun = std::move(begun)]() mutable { Play(plan, begun); });
    } catch (const std::system_error& error) {
      return IoError{{}, error.code().value()};
    }
    opened.wait();
    if (out_of_memory_) return IoError{{}, ENOMEM};
    return opening_failure_;
  }

 private:
  // On the player's thread: what it finds before `begun` is set is read by
  // Start only after.
  void Play(const TonePlan& plan, std::promise<void>& begun) {
    bool told = false;
    try {
      AlsaSink sound(device_, &stop_);
      BegunSink telling(sound, [&] {
        if (sound.failure()) opening_failure_ = *sound.failure();
        told = true;
        begun.set_value();
      });
      // The sound's own end is not told: a failure past the start plays
      // no more until the next plan, which opens the device again.
      static_cast<void>(Render(plan, synthesis_, telling));
    } catch (const std::bad_alloc&) {
      if (!told) out_of_memory_ = true;
    } catch (const std::length_error&) {
      if (!told) out_of_memory_ = true;
    }
    if (!told) begun.set_value();
  }

  std::string device_;
  Synthesis synthesis_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
  std::optional<DeviceFailure> opening_failure_;
  bool out_of_memory_ = false;
};

}  // namespace

PlanRender PlayingRender(std::string device, std::string output, const RenderOptions& options) {
  auto player = std::make_shared<Player>(std::move(device), options.synthesis);
  PlanRender file = WavFileRender(std::move(output), options);
  return [player = std::move(player), file = std::move(file)](const TonePlan& plan, const StopAsked& stop) {
    std::optional<RenderFailure> device = player->Start(plan);
    std::vector<RenderFailure> failures = file(plan, stop);
    if (device) failures.insert(failures.begin(), std::move(*device));
    return failures;
  };
}

std::optional<RunError> Play(const ScoreInput& score, const std::optional<WavOutput>& output,
                             const std::string& device, const RenderOptions& options) {
  CatchStopSignals();
  TonePlan plan;
  auto error = PlanScore(score, plan);
  if (!error) {
    AlsaSink sound(device);
    error = RenderInto(plan, sound, output, options);
    if (StopSignal() == 0 && sound.failure()) return RunError{*sound.failure()};
    if (sound.underruns() > 0) {
      std::fprintf(stderr, "tonerender: %s: %llu underruns: the device ran dry and the sound had gaps\n",
                   EscapedForTerminal(device).c_str(), static_cast<unsigned long long>(sound.underruns()));
    }
  }
  // A read or a write that the signal ended fails with EINTR: the signal,
  // not the failure, ends the run.
  if (const int signal = StopSignal(); signal != 0) return RunError{Stopped{signal}};
  if (error) return RunError{std::move(*error)};
  return std::nullopt;
}

}  // namespace tonerender
