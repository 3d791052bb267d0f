#pragma once
// The work that renders a tone cache's tones, and the order it is claimed
// in: worked out from the tones alone, before any memory for samples is
// taken or any thread starts.
//
// Every tone of a frequency above 0 and a note length above 0 takes a lane of
// a ToneGroup (tone_group.h). The tones of one duration share one envelope,
// computed in pieces so that a long envelope is shared out over threads too;
// a group renders once every piece of its envelope is done. A duration of a
// few tones (SelfEnvelopeTones at most, in one group) has no stored envelope:
// its group computes the factors as its chains step, which is faster than
// computing them first.
//
// A shorter envelope needs no exponential of its own where a longer one holds
// its factors: when the longer note is exactly `step` (a power of two) times
// as long, factor k of the shorter envelope is factor k * step of the longer.
// The exponent (k * DecayRate) / (N * 2 * PiApprox) then has step as a factor
// above and below, which scales every rounding in it alike: the two are the
// same double. Every duration the tables produce is 4 s over a power of two.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/tone.h"

namespace tonerender {

// Envelope factors are computed in pieces of this many.
inline constexpr std::size_t EnvelopeChunk = std::size_t{1} << 14;

struct EnvelopePieceTask {
  std::size_t envelope;  // index into ToneTasks::envelopes
  std::size_t first;     // the factors first .. first + count - 1
  std::size_t count;
  friend bool operator==(const EnvelopePieceTask&, const EnvelopePieceTask&) = default;
};

// Where a shorter envelope's factors already are: factor k is factor
// k * step of `envelope`, whose pieces are first_piece on, in order.
struct EnvelopeSubsample {
  std::size_t envelope;  // into ToneTasks::envelopes
  std::size_t first_piece;
  std::size_t step;
  friend bool operator==(const EnvelopeSubsample&, const EnvelopeSubsample&) = default;
};

struct GroupTask {
  // The stored envelope the group reads, an index into ToneTasks::envelopes;
  // none when the group computes its own.
  std::optional<std::size_t> envelope;
  std::vector<std::size_t> tones;  // positions among the tones, in order of first use
  std::size_t first_piece;         // the stored envelope's pieces, in order; none without one
  std::size_t piece_count;
  float duration;  // of every tone of the group
  friend bool operator==(const GroupTask&, const GroupTask&) = default;
};

// One unit of work: an envelope piece or a group, by its index.
struct ToneTask {
  enum class Kind : std::uint8_t { EnvelopePiece, Group };
  Kind kind;
  std::size_t index;  // into ToneTasks::pieces or ToneTasks::groups
  friend bool operator==(const ToneTask&, const ToneTask&) = default;
};

struct ToneTasks {
  std::vector<float> envelopes;  // the duration of each stored envelope, longest first
  // Per envelope: the longest one it is every step-th factor of, if any. A
  // piece copies those factors when their pieces are done, and computes its
  // own otherwise: the same doubles either way.
  std::vector<std::optional<EnvelopeSubsample>> subsamples;
  std::vector<EnvelopePieceTask> pieces;
  std::vector<GroupTask> groups;
  // Every piece and group once, in the order they are claimed: groups in order
  // of first use, each right behind the pieces of its envelope that no earlier
  // group brought in. A group thus comes after all of its pieces, so it is
  // only claimed once each of them has been claimed by a thread that never
  // waits: the waits always end.
  std::vector<ToneTask> order;
  std::vector<std::size_t> task_of_tone;  // per tone: the position in `order` of its group, else 0
  std::size_t work = 0;                   // samples of work: the pieces' factors and the groups' steps
};

// True for a tone that takes a lane: the others are empty (frequency not
// above 0) or a single NaN pass (note length 0), not worth one.
bool TakesLane(const ToneKey& tone);

// The tasks of `tones`, those of each duration in groups of up to
// `group_width` in order of first use.
ToneTasks PlanToneTasks(std::span<const ToneKey> tones, std::size_t group_width);

}  // namespace tonerender
