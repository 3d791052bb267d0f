// A WebAssembly module for the tests only: the plain, sample-by-sample
// synthesis (RenderToneSamples), which the library's grouped synthesis never
// uses for a sounding tone, so that the golden digests pin both paths there.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "audio/tone.h"
#include "score/tables.h"

// The samples of the note named `note` (ASCII, NUL-terminated) lasting
// `duration` seconds in a malloc'ed buffer (freed with free), `*count` of
// them: 0, EINVAL for a name that is no note, or ENOMEM.
extern "C" EMSCRIPTEN_KEEPALIVE int reference_tone_samples(const char* note, float duration,
                                                           std::int16_t** samples, std::size_t* count) {
  const std::string_view name(note);
  const auto entry = std::find_if(tonerender::NoteEntries.begin(), tonerender::NoteEntries.end(),
                                  [&](const tonerender::NoteEntry& e) {
                                    return std::equal(name.begin(), name.end(), e.key.begin(), e.key.end());
                                  });
  if (entry == tonerender::NoteEntries.end()) return EINVAL;
  try {
    const std::vector<std::int16_t> tone = tonerender::RenderToneSamples(entry->hz, duration);
    auto* buffer = static_cast<std::int16_t*>(std::malloc(tone.size() * sizeof(std::int16_t) + 1));
    if (buffer == nullptr) return ENOMEM;
    std::memcpy(buffer, tone.data(), tone.size() * sizeof(std::int16_t));
    *samples = buffer;
    *count = tone.size();
    return 0;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}
