#include "app/render_run.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <new>
#include <unordered_set>
#include <vector>
#include "app/program_directory.h"
#include "app/score_walk.h"

#include "audio/tone.h"
#include "audio/tone_cache.h"
#include "audio/wav_writer.h"
#include "score/score_reader.h"

namespace tonerender {
namespace {

void RenderReference(TextView line, const Tables& tables, WavWriter& writer) {
  WalkScore(line, tables, [&](float frequency, float duration) {
    RenderTone(frequency, duration, writer);
    return !writer.failed();
  });
}

// The first of two walks over the score: every distinct tone it asks for,
// rendered once.
ToneCache CacheTones(TextView line, const Tables& tables) {
  std::unordered_set<std::uint64_t> seen;
  std::vector<ToneKey> keys;
  std::uint64_t last_seen = 0;  // runs of one tone are common: skip the set for them
  WalkScore(line, tables, [&](float frequency, float duration) {
    if (!(frequency > 0.0f)) return true;
    const std::uint64_t bits = (std::uint64_t{std::bit_cast<std::uint32_t>(frequency)} << 32) |
                               std::bit_cast<std::uint32_t>(duration);
    if (bits != last_seen && seen.insert(bits).second) keys.push_back({frequency, duration});
    last_seen = bits;
    return true;
  });
  return ToneCache(keys, DefaultThreadCount());
}

// The second walk: the tones in score order, straight from memory.
void WriteCached(TextView line, const Tables& tables, const ToneCache& cache, WavWriter& writer) {
  WalkScore(line, tables, [&](float frequency, float duration) {
    if (frequency > 0.0f) writer.AppendSamples(cache.Samples({frequency, duration}));
    return !writer.failed();
  });
}

}  // namespace

std::optional<IoError> RenderScore(TextView line, const Tables& tables, const std::string& output_path,
                                   const RenderOptions& options) {
  WavWriter writer(options.write_buffer_size);
  if (auto error = writer.Open(output_path)) return error;
  try {
    switch (options.synthesis) {
      case Synthesis::Reference:
        writer.WriteHeader();
        RenderReference(line, tables, writer);
        break;
      case Synthesis::Cached: {
        // Rendered before the header goes out: should memory run short, the
        // file is left as it was.
        const ToneCache cache = CacheTones(line, tables);
        writer.WriteHeader();
        WriteCached(line, tables, cache, writer);
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    writer.Abandon(ENOMEM);
  }
  return writer.Finish();
}

std::optional<IoError> RunProgram(const char* argv0, const RenderOptions& options) {
  const Tables tables = BuildTables();
  const std::string directory = ProgramDirectory(argv0);
  ScoreRead score = ReadScoreLine(ScoreFileName);
  if (score.error) return score.error;
  return RenderScore(score.line, tables, directory + OutputFileName, options);
}

}  // namespace tonerender
