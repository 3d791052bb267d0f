// The ringtone reader on any text: an error at a column within the line, or
// a melody that holds what a melody must (import_checks.h).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "import_checks.h"
#include "ringtone/rtttl_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tonerender;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = MelodyFromRtttl(text);
  if (const auto* melody = std::get_if<TimedMelody>(&read)) {
    fuzz::CheckMelodyAndScore(*melody);
  } else {
    const ImportError& error = std::get<ImportError>(read);
    fuzz::Require(!error.what.empty() && error.position.has_value());
    fuzz::Require(*error.position >= 1 && *error.position <= size + 1);
  }
  return 0;
}
