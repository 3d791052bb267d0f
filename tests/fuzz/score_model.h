#pragma once
// What a score means, written down a second way for the fuzzers to hold the
// program against: the tokens are looked up in plain lists instead of being
// counted inside the tempo and length texts, and the sample count of a note
// is worked out from the duration alone.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tonerender::fuzz {

// Stops the fuzzer with a message: an invariant does not hold.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

inline void Check(bool holds, const char* what) {
  if (!holds) Fail(what);
}

// Every non-empty, comma-free piece of "T1,T2,T3" and of "L1,L2,L4,L8,L16".
inline bool IsTempoPiece(std::u16string_view token) {
  return token == u"T" || token == u"1" || token == u"2" || token == u"3" || token == u"T1" ||
         token == u"T2" || token == u"T3";
}
inline bool IsLengthPiece(std::u16string_view token) {
  static const std::unordered_set<std::u16string_view> pieces = {u"L",  u"1",  u"2",  u"4",  u"8",  u"6",
                                                                 u"16", u"L1", u"L2", u"L4", u"L8", u"L16"};
  return pieces.contains(token);
}

// The 62 note names: C, Cs, ... B in octaves 0 to 4, then C5, then P.
inline bool IsNoteName(std::u16string_view token) {
  static const std::unordered_set<std::u16string> names = [] {
    std::unordered_set<std::u16string> all;
    const char16_t* const letters[] = {u"C",  u"Cs", u"D",  u"Ds", u"E",  u"F",
                                       u"Fs", u"G",  u"Gs", u"A",  u"As", u"B"};
    for (char16_t octave = u'0'; octave <= u'4'; ++octave) {
      for (const char16_t* letter : letters) all.insert(std::u16string(letter) + octave);
    }
    all.insert(u"C5");
    all.insert(u"P");
    return all;
  }();
  return names.contains(std::u16string(token));
}

// The duration in force, token by token. `scale` divides every tempo (and so
// every length) to keep renders short; 1 is the program's own tables.
class DurationModel {
 public:
  explicit DurationModel(float scale = 1.0f) : scale_(scale), whole_(4.0f / scale), current_(whole_) {}

  void Apply(std::u16string_view token) {
    if (IsTempoPiece(token)) {
      whole_ = token == u"T1"   ? 4.0f / scale_
               : token == u"T2" ? 2.0f / scale_
               : token == u"T3" ? 1.0f / scale_
                                : 0.0f;
      current_ = whole_;
    }
    if (IsLengthPiece(token)) {
      current_ = token == u"L1"    ? whole_
                 : token == u"L2"  ? whole_ / 2.0f
                 : token == u"L4"  ? whole_ / 4.0f
                 : token == u"L8"  ? whole_ / 8.0f
                 : token == u"L16" ? whole_ / 16.0f
                                   : 0.0f;
    }
  }

  float current() const { return current_; }

 private:
  float scale_;
  float whole_;
  float current_;
};

// Samples a note token renders at `duration`: N = duration * 44100 in single
// precision, R = N rounded half to even, and R + 1 samples.
inline std::uint64_t NoteSamples(float duration) {
  const float n = duration * 44100.0f;
  return static_cast<std::uint64_t>(std::nearbyint(n)) + 1;
}

}  // namespace tonerender::fuzz
