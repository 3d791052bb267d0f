#pragma once
// Where a render's samples go: the seam between the pipeline (render.h) and
// every kind of output. A WAV byte stream (wav_sink.h) is one; an encoder that
// takes samples or a sound device is another, each a RenderSink of its own
// over the same render.
//
// The render calls, in this order: Begin once; then AppendSample or AppendRun
// for every sample in order, with BeforeWait between them whenever it is about
// to wait; then Finish once. It stops appending once failed() is true.

#include <cstdint>
#include <optional>
#include <span>

#include "audio/sample_sink.h"
#include "io/io_error.h"

namespace tonerender {

class RenderSink : public SampleSink {
 public:
  // First of all, once every byte of memory the render needs is taken (the
  // tone cache's whole area is committed): the render will hand over exactly
  // `total_samples` samples. A sink opens what it writes to here, not before,
  // so that a render that runs out of memory leaves nothing behind. A
  // failure here is kept, and shows in failed() and Finish.
  virtual void Begin(std::uint64_t total_samples) = 0;

  // The samples of `run` appended in order. `first_use` is true when the
  // run's samples have just been rendered: the first time this run's tone
  // comes, and each run of a tone that comes a stretch at a time (a long
  // tone streamed through a small buffer), so that the runs with first_use
  // true hold every distinct tone's samples once, as a sink's progress
  // counts them. The run stays alive and unchanged until the next
  // BeforeWait or Finish, and no longer: a sink may hold it unread until then
  // (and so write it out without a copy), but not past.
  virtual void AppendRun(std::span<const std::int16_t> run, bool first_use) = 0;

  // The render is about to wait for samples not rendered yet, which may then
  // be rendered over the runs held: whatever is held goes out now.
  virtual void BeforeWait() = 0;

  // True once the sink has failed: the render appends nothing more.
  [[nodiscard]] virtual bool failed() const = 0;

  // Last, while every run handed over still stands: everything held goes
  // out and the output is ended. The first failure of the whole sink, or
  // nothing.
  [[nodiscard]] virtual std::optional<IoError> Finish() = 0;
};

}  // namespace tonerender
