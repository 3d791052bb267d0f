// The whole render of a short score into a file, through both syntheses: the
// file's length and size fields follow from the sample count of every token,
// worked out independently; every sample lies in the range the tones reach;
// and the two syntheses write the same bytes.
//
// A note at the start tempo is 176401 samples. Scores whose render would run
// past SampleBudget samples are rendered with every duration of their plan
// divided by SlowScale, so that each run stays short whatever the input. Every
// duration is a tempo times a power of two, so the division is exact: the
// same as dividing every tempo.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/driver.h"
#include "render/tone_plan.h"
#include "score/score_reader.h"
#include "score/text.h"
#include "score/token_meanings.h"
#include "score/utf8_decoder.h"
#include "score_model.h"
#include "support/wav_bytes.h"

namespace tonerender::fuzz {
namespace {

constexpr std::size_t MaxInput = 256;
constexpr std::uint64_t SampleBudget = 20000;
constexpr float SlowScale = 64.0f;

// The 44 header bytes with both size fields 0.
constexpr std::string_view HeaderTemplate(
    "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x44\xAC\0\0\x88\x58\x01\0\x02\0\x10\0data\0\0\0\0", 44);

std::uint64_t ExpectedSamples(TextView line, float scale) {
  DurationModel model(scale);
  std::uint64_t samples = 0;
  FieldCursor cursor(line);
  TextView token;
  while (cursor.Next(token)) {
    model.Apply(token);
    if (IsNoteName(token)) samples += NoteSamples(model.current());
  }
  return samples;
}

// The score's plan with every duration divided by `scale`.
TonePlan ScaledPlan(TextView line, float scale) {
  TonePlan plan = PlanTones(line);
  for (ToneKey& tone : plan.tones) tone.duration /= scale;
  return plan;
}

std::string ReadWhole(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY);
  Check(fd >= 0, "the rendered file cannot be opened");
  char buffer[1 << 16];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return bytes;
}

const std::string& OutputPath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/tonerender-fuzz-XXXXXX";
    const int fd = ::mkstemp(pattern);
    Check(fd >= 0, "mkstemp failed");
    ::close(fd);
    return std::string(pattern);
  }();
  return path;
}

// An older file at the output path, as a previous run may have left: none,
// or `length` bytes that the render overwrites and cuts off.
void LeaveOlderFile(std::size_t length) {
  ::unlink(OutputPath().c_str());
  if (length == 0) return;
  const std::string older(length, '\xEE');
  const int fd = ::open(OutputPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Check(fd >= 0 && ::write(fd, older.data(), older.size()) == static_cast<ssize_t>(older.size()),
        "the older file cannot be written");
  ::close(fd);
}

std::string Render(const TonePlan& plan, const RenderOptions& options, std::size_t older) {
  LeaveOlderFile(older);
  const auto error = RenderPlan(plan, OutputPath(), options);
  if (error) {
    std::fprintf(stderr, "%s\n", error->Message().c_str());
    Fail("RenderPlan failed on a writable file");
  }
  return ReadWhole(OutputPath());
}

void CheckFile(const std::string& file, std::uint64_t samples) {
  Check(file.size() == 44 + 2 * samples, "the file's length is not 44 plus twice the samples");
  Check(wav_bytes::U32At(file, 4) == file.size() - 8, "the RIFF size is not the length less 8");
  Check(wav_bytes::U32At(file, 40) == file.size() - 44, "the data size is not the length less 44");
  std::string header = file.substr(0, 44);
  header.replace(4, 4, 4, '\0');
  header.replace(40, 4, 4, '\0');
  Check(header == HeaderTemplate, "the header differs from the template");
  for (const std::int16_t sample : wav_bytes::SamplesOf(file))
    Check(sample >= -32304 && sample <= 32301, "a sample outside the range the tones reach");
}

}  // namespace
}  // namespace tonerender::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tonerender;
  using namespace tonerender::fuzz;
  if (size > MaxInput) return -1;  // not kept in the corpus
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Text line = DecodeUtf8Line(FirstLine(bytes));

  float scale = 1.0f;
  std::uint64_t samples = ExpectedSamples(line, scale);
  if (samples > SampleBudget) {
    scale = SlowScale;
    samples = ExpectedSamples(line, scale);
  }
  const TonePlan plan = ScaledPlan(line, scale);

  // The write buffer size and an older file at the path, from bytes past the
  // first line: small buffers flush at every few samples.
  std::uint32_t knobs = 0;
  for (const char byte : bytes.substr(FirstLine(bytes).size()))
    knobs = knobs * 31 + static_cast<std::uint8_t>(byte);
  const std::size_t buffer_sizes[] = {4096, 8, 9, 46, 4097, std::size_t{1} << 20};
  const std::size_t buffer = buffer_sizes[knobs % 6];
  const std::uint32_t pick = knobs / 6;
  const std::size_t older = pick % 3 == 0 ? 0 : pick % 3 == 1 ? (pick / 3) % 200 : (pick / 3) % 200000;

  const std::string reference = Render(plan, {Synthesis::Reference, buffer}, older);
  CheckFile(reference, samples);
  const std::string cached = Render(plan, {Synthesis::Fast, buffer}, older);
  Check(cached == reference, "the cached synthesis wrote other bytes than the reference");
  return 0;
}
