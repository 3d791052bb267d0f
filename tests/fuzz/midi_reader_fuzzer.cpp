// The MIDI reader on any bytes: an error or a melody that holds what a melody
// must (import_checks.h), with the first byte choosing a track and channel
// half of the time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "import_checks.h"
#include "midi/midi_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tonerender;
  MelodyChoice choice;
  if (size > 0 && (data[0] & 0x80) != 0) {
    choice.track = 1u + ((data[0] >> 4) & 0x3);
    choice.channel = 1u + (data[0] & 0xF);
  }
  const auto read = MelodyFromMidi(std::span(data, size), choice);
  if (const auto* melody = std::get_if<TimedMelody>(&read)) {
    fuzz::CheckMelodyAndScore(*melody);
  } else {
    const ImportError& error = std::get<ImportError>(read);
    fuzz::Require(!error.what.empty());
    fuzz::Require(!error.position || *error.position <= size);
  }
  return 0;
}
