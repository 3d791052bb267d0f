#include "midi/midi_writer.h"

#include <cstddef>
#include <limits>

#include "audio/round_half_away.h"
#include "midi/midi_file.h"
#include "render/score_walk.h"
#include "score/tables.h"
#include "score/token_meanings.h"

namespace tonerender {
namespace {

// The note table's index of `token`, a key of the note table; "P" is none.
std::optional<int> KeyOf(TextView token) {
  for (std::size_t index = 0; index + 1 < NoteTable.size(); ++index) {
    if (NoteTable[index].key == token) return KeyOfC0 + static_cast<int>(index);
  }
  return std::nullopt;
}

class Track {
 public:
  void Wait(std::uint64_t ticks) { pending_ += ticks; }

  void Tempo(std::uint32_t microseconds) {
    if (pending_ == 0 && last_tempo_at_) {
      // A tempo at the same tick as the last event, itself a tempo: it replaces it.
      Put3At(*last_tempo_at_, microseconds);
      return;
    }
    Delta();
    last_tempo_at_ = bytes_.size() + 3;
    bytes_.insert(bytes_.end(), {0xFF, 0x51, 0x03, 0, 0, 0});
    Put3At(*last_tempo_at_, microseconds);
  }

  void Channel(std::uint8_t status, std::uint8_t key, std::uint8_t velocity) {
    Delta();
    last_tempo_at_.reset();
    bytes_.insert(bytes_.end(), {status, key, velocity});
  }

  void End() {
    Delta();
    bytes_.insert(bytes_.end(), {0xFF, 0x2F, 0x00});
  }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  // The pending delta time; one longer than a delta can hold waits in pieces,
  // each ended by an empty text event.
  void Delta() {
    while (pending_ > LongestDelta) {
      Quantity(LongestDelta);
      bytes_.insert(bytes_.end(), {0xFF, 0x01, 0x00});
      pending_ -= LongestDelta;
      last_tempo_at_.reset();
    }
    Quantity(static_cast<std::uint32_t>(pending_));
    pending_ = 0;
  }

  // A variable-length quantity: seven bits a byte, most significant first,
  // every byte but the last with its top bit set.
  void Quantity(std::uint32_t value) {
    std::uint8_t groups[4];
    int count = 0;
    do {
      groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
      value >>= 7;
    } while (value != 0);
    while (count > 1) bytes_.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
    bytes_.push_back(groups[0]);
  }

  void Put3At(std::size_t at, std::uint32_t value) {
    bytes_[at] = static_cast<std::uint8_t>(value >> 16);
    bytes_[at + 1] = static_cast<std::uint8_t>(value >> 8);
    bytes_[at + 2] = static_cast<std::uint8_t>(value);
  }

  std::vector<std::uint8_t> bytes_;
  std::uint64_t pending_ = 0;
  std::optional<std::size_t> last_tempo_at_;  // the value of the last event, when a tempo
};

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> MidiFromScore(TextView line) {
  Track track;
  track.Tempo(MicrosecondsPerQuarter(Durations{}.whole_note));
  WalkTokens(line, [&](TextView token, const TokenMeaning& meaning, const Durations& durations) {
    // A tempo step to a whole note of 0 (a piece of the list, such as "T")
    // leaves every duration 0 until the next one: no tempo to tell.
    if (meaning.tempo_step && durations.whole_note > 0.0f) {
      track.Tempo(MicrosecondsPerQuarter(durations.whole_note));
    }
    if (meaning.note_hz == 0.0f || durations.current_duration == 0.0f) return;
    // The duration is the whole note in force times a power of two, 1 to
    // 1/16: exact in ticks.
    const auto ticks = static_cast<std::uint64_t>(
        RoundHalfAwayToInteger(durations.current_duration / durations.whole_note * TicksPerWholeNote));
    const std::optional<int> key = KeyOf(token);
    if (!key) {
      track.Wait(ticks);
      return;
    }
    const auto number = static_cast<std::uint8_t>(*key);
    track.Channel(0x90, number, NoteVelocity);
    track.Wait(ticks);
    track.Channel(0x80, number, ReleaseVelocity);
  });
  track.End();

  const std::vector<std::uint8_t>& events = track.bytes();
  if (events.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  std::vector<std::uint8_t> file;
  file.reserve(22 + events.size());
  file.insert(file.end(), {'M', 'T', 'h', 'd'});
  PutBigEndian(file, 6, 4);
  PutBigEndian(file, 0, 2);  // format 0
  PutBigEndian(file, 1, 2);  // one track
  PutBigEndian(file, TicksPerQuarter, 2);
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  PutBigEndian(file, static_cast<std::uint32_t>(events.size()), 4);
  file.insert(file.end(), events.begin(), events.end());
  return file;
}

}  // namespace tonerender
