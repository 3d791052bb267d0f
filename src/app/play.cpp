#include "app/play.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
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

}  // namespace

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
