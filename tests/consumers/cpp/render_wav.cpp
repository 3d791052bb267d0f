// render_wav SCORE OUTPUT: writes the WAV file of the score file SCORE to
// OUTPUT through the installed C++ interface; checks on the way that WavSize
// and ExplainScore agree with the file.

#include <tonerender/tonerender.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: render_wav SCORE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string score((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<std::uint8_t> wav = tonerender::RenderWav(score);

  std::uint64_t samples = 0;
  for (const tonerender::TokenEffect& effect : tonerender::ExplainScore(score))
    samples += effect.sample_count;
  if (tonerender::WavSize(score) != wav.size() || 44 + 2 * samples != wav.size()) {
    std::fprintf(stderr, "render_wav: sizes disagree\n");
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
  return out ? 0 : 1;
}
