/*
 * Turns the bytes of a MIDI file into a single line of notes timed in seconds. A first pass checks
 * the bytes and collects finished notes in ticks, by track and channel, while the tempo changes of
 * all tracks go into one shared list. A second stage picks one channel's notes, settles overlaps
 * and converts ticks to seconds. That conversion needs the complete tempo list in order of ticks,
 * so no time is worked out while tracks are still being read. A failed check stores its error in
 * the reader and passes false up to Read, which returns it.
 */
#include "midi/midi_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tonerender {
namespace {

constexpr std::uint32_t DefaultMicrosecondsPerQuarter = 500000;  // 120 per minute, until a tempo event

struct RawNote {
  int key = 0;
  std::uint64_t start = 0;  // ticks
  std::uint64_t end = 0;
  std::size_t offset = 0;  // of its note-on
};

// Notes join a channel's list when they end, not when they start, so Melody has to sort them
// before it looks for overlaps.
struct TrackNotes {
  std::array<std::vector<RawNote>, 16> channels;
  std::uint64_t end = 0;  // the tick of its end
};

struct TempoChange {
  std::uint64_t tick = 0;
  std::uint32_t microseconds = 0;
};

// The kinds of event that no melody takes, counted for the report by their
// names, one and many.
struct Ignored {
  // Keyed by both names, so the report lists the kinds alphabetically, while `lines` keeps the
  // order in which its entries were found.
  std::map<std::pair<std::string, std::string>, std::size_t> counts;
  std::vector<std::string> lines;
};

std::string Hex(unsigned byte) {
  constexpr const char* digits = "0123456789ABCDEF";
  return std::string("0x") + digits[(byte >> 4) & 0xF] + digits[byte & 0xF];
}

// Holds the state of one pass over one file and only views the bytes, which must outlive it.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> file) : file_(file) {}

  std::variant<TimedMelody, ImportError> Read(const MelodyChoice& choice) {
    if (!ReadFile()) return error_;
    return Melody(choice);
  }

 private:
  // Returns false so that a check can record its error and leave in one statement.
  bool Fail(std::size_t at, std::string what) {
    error_ = {at, std::move(what)};
    return false;
  }

  // Compares with end - at because at + count could wrap where std::size_t has 32 bits. Callers
  // keep `at` no greater than `end`, so the subtraction cannot wrap.
  bool Need(std::size_t at, std::size_t count, std::size_t end, const char* what) {
    if (count > end - at) {
      return Fail(
          at, std::string(what) + " runs past the end of the " + (end == file_.size() ? "file" : "track"));
    }
    return true;
  }

  std::uint32_t BigEndian(std::size_t at, int bytes) const {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | file_[at + static_cast<std::size_t>(i)];
    return value;
  }

  bool ReadFile() {
    // The 14 bytes are the 8 of the chunk's kind and length and the 6 of its three fields, so the
    // fixed offsets below, and size - 8, need no further check.
    if (!Need(0, 14, file_.size(), "the header chunk")) return false;
    if (BigEndian(0, 4) != 0x4D546864) return Fail(0, "not a Standard MIDI File: no MThd header");
    const std::uint32_t header_length = BigEndian(4, 4);
    if (header_length < 6)
      return Fail(4, "the header chunk is " + std::to_string(header_length) + " bytes, not 6");
    // A header longer than 6 bytes is accepted; its extra bytes are stepped over when the first
    // chunk is located.
    if (header_length > file_.size() - 8) return Fail(4, "the header chunk runs past the end of the file");
    const std::uint32_t format = BigEndian(8, 2);
    if (format > 1) return Fail(8, "format " + std::to_string(format) + " is not read: only formats 0 and 1");
    const std::uint32_t track_count = BigEndian(10, 2);
    if (format == 0 && track_count != 1)
      return Fail(10, "format 0 with " + std::to_string(track_count) + " tracks");
    const std::uint32_t division = BigEndian(12, 2);
    if (division & 0x8000) {
      // SMPTE: frames per second as a negative byte (-29 for 29.97), ticks per frame.
      const int frames = 256 - static_cast<int>(division >> 8);
      const std::uint32_t per_frame = division & 0xFF;
      if ((frames != 24 && frames != 25 && frames != 29 && frames != 30) || per_frame == 0) {
        return Fail(12, "a division of " + std::to_string(frames) + " frames and " +
                            std::to_string(per_frame) + " ticks per frame");
      }
      const double fps = frames == 29 ? 30000.0 / 1001.0 : frames;
      // The division 0xE728, for example, has the high byte 231, so 256 - 231 = 25 frames, and
      // 0x28 = 40 ticks each: a tick is 1/1000 s. A value above 0 here also makes Seconds ignore
      // the tempo events.
      seconds_per_tick_ = 1.0 / (fps * per_frame);
    } else if (division == 0) {
      return Fail(12, "a division of 0 ticks per quarter note");
    } else {
      ticks_per_quarter_ = division;
    }

    std::size_t at = 8 + header_length;
    // Counts track chunks, not chunks: one of another kind is stepped over without counting, and
    // whatever follows the last track is not read.
    while (tracks_.size() < track_count) {
      if (at == file_.size()) {
        return Fail(at, "the file ends after " + std::to_string(tracks_.size()) + " of its " +
                            std::to_string(track_count) + " tracks");
      }
      if (!Need(at, 8, file_.size(), "a chunk header")) return false;
      const std::uint32_t length = BigEndian(at + 4, 4);
      if (length > file_.size() - at - 8) {
        return Fail(at + 4,
                    "a chunk length of " + std::to_string(length) + " bytes runs past the end of the file");
      }
      const std::size_t body = at + 8;
      // The track gets its own end as the limit, so no event can read into the next chunk. The
      // next chunk is found from the length, even when the track's end event comes earlier.
      if (BigEndian(at, 4) == 0x4D54726B && !ReadTrack(body, body + length)) return false;
      at = body + length;
    }
    return true;
  }

  // Reads seven bits a byte until one has its top bit clear, leaving `at` after it: 0x83 0x60
  // gives 3 * 128 + 96 = 480. Four bytes make at most 28 bits, so the value cannot overflow.
  bool Quantity(std::size_t& at, std::size_t end, std::uint32_t& value) {
    value = 0;
    for (int count = 0; count < 4; ++count) {
      if (at == end) return Fail(at, "a number runs past the end of the track");
      const std::uint8_t byte = file_[at++];
      value = (value << 7) | (byte & 0x7Fu);
      if ((byte & 0x80) == 0) return true;
    }
    return Fail(at - 4, "a number longer than four bytes");
  }

  bool ReadTrack(std::size_t at, std::size_t end) {
    // This reference holds because tracks_ does not grow again until the call has returned.
    TrackNotes& track = tracks_.emplace_back();
    // The notes sounding, per channel and key, in order of their note-ons.
    std::map<std::pair<int, int>, std::vector<RawNote>> sounding;
    // A sum of many 28-bit deltas can outgrow 32 bits, hence the wider type.
    std::uint64_t tick = 0;
    // 0 stands for no running status; a real one has its top bit set, so the two cannot be
    // confused.
    unsigned running = 0;
    while (at < end) {
      std::uint32_t delta = 0;
      if (!Quantity(at, end, delta)) return false;
      tick += delta;
      if (at == end) return Fail(at, "an event runs past the end of the track");
      // Under running status this is the event's first data byte, as there is no status byte to
      // point at.
      const std::size_t event_at = at;
      unsigned status = file_[at];
      if (status & 0x80) {
        ++at;
      } else if (running == 0) {
        return Fail(at, "a running status with no status before it");
      } else {
        // `at` stays where it is, since the byte just looked at is already the event's first data
        // byte.
        status = running;
      }
      if (status == 0xFF) {
        // Meta and system exclusive events cancel the running status, so the next event must bring
        // its own status byte.
        running = 0;
        if (!Need(at, 1, end, "a meta event")) return false;
        const unsigned type = file_[at++];
        std::uint32_t length = 0;
        if (!Quantity(at, end, length)) return false;
        if (!Need(at, length, end, "a meta event")) return false;
        if (type == 0x51) {
          if (length != 3)
            return Fail(event_at, "a tempo event of " + std::to_string(length) + " bytes, not 3");
          const std::uint32_t microseconds = BigEndian(at, 3);
          // A tempo of 0 would make all ticks after it take no time.
          if (microseconds == 0) return Fail(event_at, "a tempo of 0 microseconds per quarter note");
          tempos_.push_back({tick, microseconds});
        }
        at += length;
        // Tested after the length is skipped. Bytes left in the chunk are ignored, and a track
        // without this event simply ends with its chunk.
        if (type == 0x2F) break;
        continue;
      }
      if (status == 0xF0 || status == 0xF7) {
        running = 0;
        std::uint32_t length = 0;
        if (!Quantity(at, end, length)) return false;
        if (!Need(at, length, end, "a system exclusive event")) return false;
        at += length;
        ++ignored_.counts[{"system exclusive event", "system exclusive events"}];
        continue;
      }
      // 0xF0, 0xF7 and 0xFF were handled above, so this refuses the remaining system statuses and
      // lets only channel events through.
      if (status >= 0xF0) return Fail(event_at, "status " + Hex(status) + " has no place in a file");
      running = status;
      const unsigned kind = status & 0xF0;
      const int channel = static_cast<int>(status & 0x0F);
      const std::size_t data_count = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
      if (!Need(at, data_count, end, "an event")) return false;
      for (std::size_t i = 0; i < data_count; ++i) {
        if (file_[at + i] & 0x80) return Fail(at + i, "a data byte " + Hex(file_[at + i]) + " above 0x7F");
      }
      const int key = file_[at];
      // The 0 for one-byte events is a filler: only the note kinds, which have two data bytes,
      // look at the velocity.
      const int velocity = data_count == 2 ? file_[at + 1] : 0;
      at += data_count;
      // A note-on of velocity 0 fails this test and falls to the next branch, where it counts as a
      // note-off.
      if (kind == 0x90 && velocity > 0) {
        sounding[{channel, key}].push_back({key, tick, tick, event_at});
      } else if (kind == 0x80 || kind == 0x90) {
        auto found = sounding.find({channel, key});
        if (found == sounding.end() || found->second.empty()) {
          ignored_.lines.push_back("The note-off at byte " + std::to_string(event_at) + " ends no note.");
          continue;
        }
        // When a key is struck again before its release, the oldest note ends first: note-ons at 0
        // and 240 with note-offs at 480 and 720 give 0 to 480 and 240 to 720.
        RawNote note = found->second.front();
        found->second.erase(found->second.begin());
        note.end = tick;
        track.channels[static_cast<std::size_t>(channel)].push_back(note);
      } else {
        ++ignored_.counts[EventName(kind)];
      }
    }
    // Includes the delta before the end event, so silence after the last note counts towards the
    // track's length.
    track.end = tick;
    for (auto& [where, notes] : sounding) {
      for (RawNote& note : notes) {
        ignored_.lines.push_back("The note at byte " + std::to_string(note.offset) +
                                 " has no note-off; it lasts to the end of its track.");
        note.end = tick;
        track.channels[static_cast<std::size_t>(where.first)].push_back(note);
      }
    }
    return true;
  }

  // Called for channel events other than notes, so the default case can only be 0xE0.
  static std::pair<std::string, std::string> EventName(unsigned kind) {
    switch (kind) {
      case 0xA0:
        return {"key pressure event", "key pressure events"};
      case 0xB0:
        return {"control change", "control changes"};
      case 0xC0:
        return {"program change", "program changes"};
      case 0xD0:
        return {"channel pressure event", "channel pressure events"};
      default:
        return {"pitch bend", "pitch bends"};
    }
  }

  std::variant<TimedMelody, ImportError> Melody(const MelodyChoice& choice) {
    // Tracks are chosen from 1, so 0 is refused too. A channel outside 1 to 16 is not checked
    // here: it matches nothing below and ends in the error that no notes are held.
    if (choice.track && (*choice.track == 0 || *choice.track > tracks_.size())) {
      return ImportError{std::nullopt, "there is no track " + std::to_string(*choice.track) +
                                           ": the file holds " + std::to_string(tracks_.size())};
    }
    // The track and channel with the most notes, among those allowed.
    std::size_t best_track = 0;
    std::size_t best_channel = 0;
    std::size_t most = 0;
    for (std::size_t t = 0; t < tracks_.size(); ++t) {
      if (choice.track && t + 1 != *choice.track) continue;
      for (std::size_t c = 0; c < 16; ++c) {
        if (choice.channel && c + 1 != *choice.channel) continue;
        // Strictly more, so the first of several equal channels stays chosen.
        if (tracks_[t].channels[c].size() > most) {
          most = tracks_[t].channels[c].size();
          best_track = t;
          best_channel = c;
        }
      }
    }
    // Finding no notes is an error only when a track or channel was asked for; otherwise the
    // result is a melody without notes.
    if (most == 0 && (choice.track || choice.channel)) {
      std::string where = choice.track ? "track " + std::to_string(*choice.track) : std::string("the file");
      if (choice.channel) where += " on channel " + std::to_string(*choice.channel);
      return ImportError{std::nullopt, where + " holds no notes"};
    }

    TimedMelody melody;
    std::vector<RawNote> notes =
        most > 0 ? tracks_[best_track].channels[best_channel] : std::vector<RawNote>{};
    for (std::size_t t = 0; t < tracks_.size(); ++t) {
      for (std::size_t c = 0; c < 16; ++c) {
        const std::size_t count = tracks_[t].channels[c].size();
        if (count == 0 || (t == best_track && c == best_channel)) continue;
        melody.dropped.push_back("The " + std::to_string(count) + (count == 1 ? " note" : " notes") +
                                 " of track " + std::to_string(t + 1) + " on channel " +
                                 std::to_string(c + 1) + (count == 1 ? " is left out." : " are left out."));
      }
    }
    for (const auto& [names, count] : ignored_.counts) {
      melody.dropped.push_back(std::to_string(count) + " " + (count == 1 ? names.first : names.second) +
                               " left out.");
    }
    melody.dropped.insert(melody.dropped.end(), ignored_.lines.begin(), ignored_.lines.end());

    // Stable, so that of several tempos at one tick the last one read takes effect: the earlier
    // ones span zero ticks in Seconds.
    std::stable_sort(tempos_.begin(), tempos_.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    // Among notes that start together the highest comes first, so the lower ones are then measured
    // against it and left out.
    std::sort(notes.begin(), notes.end(), [](const RawNote& a, const RawNote& b) {
      return a.start != b.start ? a.start < b.start : a.key > b.key;
    });
    std::vector<RawNote> kept;
    for (const RawNote& note : notes) {
      // Looking at the last kept note is enough, because kept notes never overlap each other. A
      // note that starts exactly where the last one ends is no overlap.
      if (!kept.empty() && kept.back().end > note.start) {
        RawNote& last = kept.back();
        // With key 60 from 0 to 480 and key 64 from 240 to 720, key 60 is cut to end at 240. A key
        // 55 starting at 300 is then dropped whole, even if it outlasts key 64; nor does key 60
        // resume.
        if (note.key <= last.key || note.start == last.start) {
          melody.dropped.push_back("The note at byte " + std::to_string(note.offset) + " (key " +
                                   std::to_string(note.key) + ") is left out: it starts under a higher one.");
          continue;
        }
        melody.dropped.push_back("The note at byte " + std::to_string(last.offset) + " (key " +
                                 std::to_string(last.key) + ") is cut short where a higher one starts.");
        last.end = note.start;
      }
      kept.push_back(note);
    }
    for (const RawNote& note : kept) {
      melody.notes.push_back({note.key, Seconds(note.start), Seconds(note.end), note.offset});
    }
    // The melody's track ends it; a file of no notes at all lasts as its longest track.
    std::uint64_t end_tick = 0;
    for (const TrackNotes& track : tracks_) end_tick = std::max(end_tick, track.end);
    melody.end = Seconds(most > 0 ? tracks_[best_track].end : end_tick);
    if (!melody.notes.empty()) melody.end = std::max(melody.end, melody.notes.back().end);
    return melody;
  }

  // Seconds from the start to `tick`, through every tempo change before it.
  double Seconds(std::uint64_t tick) const {
    if (seconds_per_tick_ > 0.0) return static_cast<double>(tick) * seconds_per_tick_;
    double microseconds = 0.0;
    std::uint64_t from = 0;
    std::uint32_t tempo = DefaultMicrosecondsPerQuarter;
    for (const TempoChange& change : tempos_) {
      // Relies on the sorted list. A change at `tick` itself affects only later ticks, so it can
      // be passed over.
      if (change.tick >= tick) break;
      microseconds += static_cast<double>(change.tick - from) * tempo / ticks_per_quarter_;
      from = change.tick;
      tempo = change.microseconds;
    }
    // At 480 ticks per quarter, with a change to 250000 at tick 960, tick 1440 is 960 * 500000 /
    // 480 + 480 * 250000 / 480 = 1250000 microseconds, or 1.25 s.
    microseconds += static_cast<double>(tick - from) * tempo / ticks_per_quarter_;
    return microseconds / 1e6;
  }

  std::span<const std::uint8_t> file_;
  ImportError error_;
  // Stays 0 for an SMPTE division, where Seconds returns before it would divide by this.
  std::uint32_t ticks_per_quarter_ = 0;
  double seconds_per_tick_ = 0.0;  // for an SMPTE division
  std::vector<TrackNotes> tracks_;
  std::vector<TempoChange> tempos_;
  Ignored ignored_;
};

}  // namespace

std::variant<TimedMelody, ImportError> MelodyFromMidi(std::span<const std::uint8_t> file,
                                                      const MelodyChoice& choice) {
  return Reader(file).Read(choice);
}

}  // namespace tonerender
