#pragma once
// The score of every note: each note of the table and the pause, at every
// tempo and length and then at length 0 (a bare T), which asks for all 496
// tones the tables can give. It is one committed file,
// tests/support/every-note.txt, which the CI stages and the test scripts read
// as well; tests that need TONERENDER_TEST_DATA (the tests/ directory).

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace tonerender {

// The score's line, its newline left off.
inline std::string EveryNoteScore() {
  std::ifstream in(TONERENDER_TEST_DATA "/support/every-note.txt", std::ios::binary);
  std::string line;
  std::getline(in, line);
  return line;
}

// The notes of the score, the pause among them, each once in the order the
// score first gives them: every token but the tempi and lengths (T..., L...).
inline std::vector<std::string> EveryNote() {
  std::vector<std::string> notes;
  const std::string score = EveryNoteScore();
  std::size_t start = 0;
  while (start <= score.size()) {
    std::size_t end = score.find(',', start);
    if (end == std::string::npos) end = score.size();
    std::string token = score.substr(start, end - start);
    const bool control = !token.empty() && (token[0] == 'T' || token[0] == 'L');
    bool seen = false;
    for (const std::string& note : notes) seen = seen || note == token;
    if (!control && !seen) notes.push_back(std::move(token));
    start = end + 1;
  }
  return notes;
}

}  // namespace tonerender
