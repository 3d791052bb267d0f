// Pins the reference rendering of every reachable tone to committed SHA-256
// digests, so that no later change can move a single output bit unnoticed.
//
// To write the digests afresh (after reviewing why they must change), from
// the build directory:
//   TONERENDER_WRITE_GOLDEN=../tests/audio/tone_digests.txt
//   ./tests/tonerender_audio_tests --gtest_filter='ToneGoldenTest.*'
// (the variable set for the test program's run).

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio/tone.h"
#include "support/wav_bytes.h"
#include "tone_runs.h"

namespace tonerender {
namespace {

// Digest of the samples as the file holds them: 16-bit little-endian.
std::string Sha256Hex(const std::vector<std::int16_t>& samples) {
  const std::vector<std::uint8_t> bytes = wav_bytes::BytesOfSamples(samples);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr), 1);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

std::string RunName(const ToneRun& run) {
  std::ostringstream name;
  name << run.note << ' ' << run.duration;
  return name.str();
}

struct Golden {
  std::size_t samples;
  std::string digest;
};

std::map<std::string, Golden> ReadGolden(const std::string& path) {
  std::map<std::string, Golden> golden;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    std::istringstream fields(line);
    std::string note;
    std::string duration;
    Golden entry;
    if (fields >> note >> duration >> entry.samples >> entry.digest) golden[note + ' ' + duration] = entry;
  }
  return golden;
}

TEST(ToneGoldenTest, EveryReachableToneMatchesItsDigestAndStaysInRange) {
  const std::vector<ToneRun> runs = AllToneRuns();
  if (const char* out_path = std::getenv("TONERENDER_WRITE_GOLDEN")) {
    std::ofstream out(out_path);
    out << "# note duration samples sha256-of-little-endian-samples\n";
    for (const ToneRun& run : runs) {
      const std::vector<std::int16_t> samples = RenderToneSamples(run.hz, run.duration);
      out << RunName(run) << ' ' << samples.size() << ' ' << Sha256Hex(samples) << '\n';
    }
    GTEST_SKIP() << "wrote " << out_path << "; nothing was compared";
  }

  const std::map<std::string, Golden> golden = ReadGolden(TONERENDER_TEST_DATA "/audio/tone_digests.txt");
  ASSERT_EQ(golden.size(), runs.size());
  for (const ToneRun& run : runs) {
    const std::vector<std::int16_t> samples = RenderToneSamples(run.hz, run.duration);
    const auto found = golden.find(RunName(run));
    ASSERT_NE(found, golden.end()) << RunName(run);
    EXPECT_EQ(samples.size(), found->second.samples) << RunName(run);
    EXPECT_EQ(Sha256Hex(samples), found->second.digest) << RunName(run);

    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    EXPECT_GE(*low, -32304) << RunName(run);
    EXPECT_LE(*high, 32301) << RunName(run);
    // The first pass has e = 1: y = w * StartAmplitude, rounded.
    const float first_y =
        static_cast<float>(static_cast<long double>(OscillatorStep(run.hz)) * StartAmplitude);
    EXPECT_EQ(samples.front(), run.duration > 0.0f ? SampleFromOscillator(first_y) : 0) << RunName(run);
  }
}

}  // namespace
}  // namespace tonerender
