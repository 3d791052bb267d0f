#include "app/watch_command.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <utility>
#include <variant>

#include "audio/sample_rate.h"
#include "explain/field_explainer.h"
#include "io/out_of_memory.h"
#include "io/score_watch.h"
#include "render/wav_replacement_sink.h"
#include "score/score_reader.h"

namespace tonerender {
namespace {

// Passes everything on to `inner`, and fails once the watch is ending. The
// stop is asked at the first call of failed() (once per run, or per tone of
// the reference) and at every CallsPerStopCheck-th after it: a few system
// calls per render, not one per note.
class StoppableSink final : public RenderSink {
 public:
  StoppableSink(RenderSink& inner, const StopAsked& stop) : inner_(inner), stop_(stop) {}

  void Begin(std::uint64_t total_samples) override { inner_.Begin(total_samples); }
  void AppendSample(std::int16_t value) override { inner_.AppendSample(value); }
  void AppendRun(std::span<const std::int16_t> run, bool first_use) override {
    inner_.AppendRun(run, first_use);
  }
  void BeforeWait() override { inner_.BeforeWait(); }
  [[nodiscard]] bool failed() const override {
    if (!stopped_ && asked_++ % CallsPerStopCheck == 0) stopped_ = stop_();
    return stopped_ || inner_.failed();
  }
  // A stopped render is not finished: dropped, the inner sink abandons its
  // output as a failed render does.
  [[nodiscard]] std::optional<IoError> Finish() override {
    if (stopped_) return IoError{{}, EINTR};
    return inner_.Finish();
  }

 private:
  static constexpr unsigned CallsPerStopCheck = 64;

  RenderSink& inner_;
  const StopAsked& stop_;
  mutable unsigned asked_ = 0;
  mutable bool stopped_ = false;
};

// How many fields of `line` do nothing or are silent notes.
std::uint64_t FieldsDoingNothing(TextView line) {
  std::uint64_t count = 0;
  ExplainFields(line, [&](const FieldExplanation& field) {
    if (field.reason != ExplainReason::None) ++count;
  });
  return count;
}

void PrintRendered(const std::string& score, const TonePlan& plan, TextView line) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char clock[16] = "??:??:??";
  if (localtime_r(&now, &local) != nullptr) std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
  const std::string name = EscapedForTerminal(score);
  const double seconds = static_cast<double>(PlanSampleCount(plan)) / SampleRate;
  std::string text = "tonerender: ";
  text += clock;
  text += ' ';
  text += name;
  char figures[64];
  const std::size_t notes = plan.sequence.size();
  std::snprintf(figures, sizeof figures, ": %zu note%s, %.3f s", notes, notes == 1 ? "" : "s", seconds);
  text += figures;
  if (const std::uint64_t idle = FieldsDoingNothing(line); idle > 0) {
    text += "; " + std::to_string(idle) + (idle == 1 ? " field does nothing" : " fields do nothing");
    text += " (see tonerender --explain " + name + ")";
  }
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void PrintFailure(const RenderFailure& failure) {
  if (const auto* io = std::get_if<IoError>(&failure)) {
    io->Print(stderr, "tonerender: ");
    return;
  }
  const auto& device = std::get<DeviceFailure>(failure);
  std::fprintf(stderr, "tonerender: %s: %s\n", EscapedForTerminal(device.device).c_str(),
               device.reason.c_str());
}

}  // namespace

PlanRender WavFileRender(std::string output, const RenderOptions& options) {
  return [output = std::move(output), options](const TonePlan& plan, const StopAsked& stop) {
    WavReplacementSink file(output, options.write_buffer_size, options.reserve);
    StoppableSink sink(file, stop);
    std::vector<RenderFailure> failures;
    if (auto error = Render(plan, options.synthesis, sink)) failures.emplace_back(std::move(*error));
    return failures;
  };
}

std::optional<IoError> WatchScore(const std::string& score, const PlanRender& render) {
  auto started = ScoreWatch::Start(score);
  if (auto* error = std::get_if<IoError>(&started)) return std::move(*error);
  ScoreWatch& watch = std::get<ScoreWatch>(started);
  const StopAsked stop = [&watch] { return watch.StopRequested(); };

  // The first line last rendered whole; none after a failure, so that the
  // next save renders again.
  std::optional<Text> rendered;
  bool first = true;
  while (true) {
    if (!first) {
      auto event = watch.Wait();
      if (auto* error = std::get_if<IoError>(&event)) return std::move(*error);
      if (std::get<WatchEvent>(event) == WatchEvent::Stopped) return std::nullopt;
    }
    first = false;
    // Out of memory is told without taking any more.
    bool out_of_memory = false;
    auto failures = UnlessOutOfMemory(
        [&]() -> std::vector<RenderFailure> {
          ScoreRead read = ReadScoreLine(score);
          if (read.error) return {std::move(*read.error)};
          if (rendered && *rendered == read.line) return {};
          rendered.reset();
          const TonePlan plan = PlanTones(read.line);
          auto failed = render(plan, stop);
          if (!failed.empty()) return failed;
          PrintRendered(score, plan, read.line);
          rendered = std::move(read.line);
          return {};
        },
        [&] {
          out_of_memory = true;
          return std::vector<RenderFailure>{};
        });
    if (watch.StopRequested()) return std::nullopt;
    if (!failures.empty() || out_of_memory) rendered.reset();
    if (out_of_memory) IoError{{}, ENOMEM}.Print(stderr, "tonerender: ");
    for (const RenderFailure& failure : failures) PrintFailure(failure);
  }
}

}  // namespace tonerender
