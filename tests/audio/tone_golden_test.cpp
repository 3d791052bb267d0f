// Pins the reference rendering of every reachable tone to committed SHA-256
// digests, so that no later change can move a single output bit unnoticed.
//
// To write the digests afresh (after reviewing why they must change), from
// the build directory:
//   TONERENDER_WRITE_GOLDEN=../tests/audio/tone_digests.txt
//   ./tests/tonerender_audio_tests --gtest_filter='ToneGoldenTest.*'
// (the variable set for the test program's run).

#include <gtest/gtest.h>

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
#include "sha256.h"
#include "support/wav_bytes.h"
#include "tone_runs.h"

namespace tonerender {
namespace {

// Digest of the samples as the file holds them: 16-bit little-endian.
std::string SamplesSha256Hex(const std::vector<std::int16_t>& samples) {
  return Sha256Hex(wav_bytes::BytesOfSamples(samples));
}

// The published test vectors, and lengths on either side of the padding's
// one-block and two-block forms (55, 56 and 64 bytes), as sha256sum gives them.
TEST(ToneGoldenTest, DigestIsSha256) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    const auto* data = reinterpret_cast<const unsigned char*>(c.message.data());
    EXPECT_EQ(Sha256Hex({data, c.message.size()}), c.digest) << c.message.size() << " bytes";
  }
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
      out << RunName(run) << ' ' << samples.size() << ' ' << SamplesSha256Hex(samples) << '\n';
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
    EXPECT_EQ(SamplesSha256Hex(samples), found->second.digest) << RunName(run);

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
