// render_wav SCORE OUTPUT [MIDI [FLAC]]: writes the WAV file of the score
// file SCORE to OUTPUT, its MIDI file to MIDI and its FLAC file to FLAC when
// given, through the installed C++ interface (the FLAC file through the
// callback, as the program writes it to a pipe); checks on the way that
// WavSize and ExplainScore agree with the WAV file.

#include <tonerender/tonerender.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace {

bool Write(const char* path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: render_wav SCORE OUTPUT [MIDI [FLAC]]\n");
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
  if (argc >= 4 && !Write(argv[3], tonerender::RenderMidi(score))) return 1;
  if (argc == 5) {
    std::ofstream flac(argv[4], std::ios::binary);
    try {
      tonerender::RenderFormatTo(score, tonerender::AudioFormat::Flac,
                                 [&](std::span<const std::uint8_t> bytes) {
                                   flac.write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
                                 });
    } catch (const std::system_error& error) {
      std::fprintf(stderr, "render_wav: %s\n", error.what());
      return 1;
    }
    if (!flac.flush()) return 1;
  }
  return 0;
}
