#pragma once
// Where a stream's bytes go, in order: a file, or anything else that takes
// bytes one after another (a pipe, say). A stream that fills in fields at
// its start once the end is known (the WAV writer's size fields) needs a
// sink that can write again at an offset (Seekable); on any other sink it
// must know those fields before the first byte.
//
// Every call that writes returns 0 once all of its bytes are out, or the
// errno of the failure. After a failure the stream writes nothing more and
// ends the sink with Abandon.

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/gathered_pieces.h"

namespace tonerender {

class ByteSink {
 public:
  virtual ~ByteSink() = default;

  // Writes `count` bytes, a short write resumed where it stopped.
  [[nodiscard]] virtual int WriteAll(const std::uint8_t* bytes, std::size_t count) = 0;

  // Writes the bytes of `count` pieces (at most IOV_MAX) as one stretch, in
  // order; the pieces themselves may be changed on the way.
  [[nodiscard]] virtual int WriteGathered(iovec* pieces, std::size_t count) = 0;

  // Advice before the first byte: the stream will be `length` bytes long. A
  // sink may make room for them up front; it reports nothing, and the writes
  // then go as they would have.
  virtual void Reserve(std::uint64_t /*length*/) {}

  // True when CutAt and WriteAt work: the bytes written can be written again.
  virtual bool Seekable() const = 0;

  // A seekable sink only: ends it at `length` bytes, cutting off whatever an
  // older, longer content left behind that.
  [[nodiscard]] virtual int CutAt(std::uint64_t length) = 0;

  // A seekable sink only: writes `count` bytes again from `offset` on.
  [[nodiscard]] virtual int WriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) = 0;

  // Ends a complete stream.
  [[nodiscard]] virtual int Close() = 0;

  // Ends a failed stream, part-way: what it wrote stays as it is, and so
  // does everything this run did not make itself.
  virtual void Abandon() = 0;

  // The name a failure is reported with, handed over (without allocating)
  // once the sink is closed or abandoned.
  virtual std::string TakeName() = 0;
};

}  // namespace tonerender
