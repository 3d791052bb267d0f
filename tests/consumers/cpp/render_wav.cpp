// render_wav SCORE OUTPUT [MIDI]: writes the WAV file of the score file SCORE
// to OUTPUT, and its MIDI file to MIDI when given, through the installed C++
// interface; checks on the way that WavSize and ExplainScore agree with the
// WAV file.

#include <tonerender/tonerender.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool Write(const char* path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: render_wav SCORE OUTPUT [MIDI]\n");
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
  if (!Write(argv[2], wav)) return 1;
  return argc == 4 && !Write(argv[3], tonerender::RenderMidi(score)) ? 1 : 0;
}
