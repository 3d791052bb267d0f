#pragma once
// The score of every note: each note of the table and the pause, at every
// tempo and length and then at length 0 (a bare T), which asks for all 496
// tones the tables can give. It is one committed file,
// tests/support/every-note.txt, which the CI stages and the test scripts read
// too; the tests that include this find it through TONERENDER_TEST_DATA (the
// tests/ directory).

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tonerender {

// The score's line, its newline left off. Throws when the file cannot be
// read, so that no test renders an empty score in its place.
inline std::string EveryNoteScore() {
  const char* const path = TONERENDER_TEST_DATA "/support/every-note.txt";
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line.empty()) throw std::runtime_error(std::string("cannot read ") + path);
  return line;
}

// The notes of the score, the pause among them, each once in the order the
// score first gives them: every token but the tempi and lengths (T..., L...).
inline std::vector<std::string> EveryNote() {
  std::vector<std::string> notes;
  const std::string score = EveryNoteScore();
  for (std::size_t start = 0; start <= score.size();) {
    const std::size_t comma = std::min(score.find(',', start), score.size());
    std::string token = score.substr(start, comma - start);
    const bool control = token.starts_with('T') || token.starts_with('L');
    if (!control && std::find(notes.begin(), notes.end(), token) == notes.end())
      notes.push_back(std::move(token));
    start = comma + 1;
  }
  return notes;
}

}  // namespace tonerender
