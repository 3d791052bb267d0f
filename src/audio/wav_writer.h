#pragma once
// The output file: the 44-byte WAV header (wav_header.h) followed by the
// samples, little-endian, in the order appended.

#include <sys/uio.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "audio/sample_sink.h"
#include "io/io_error.h"
#include "io/unique_fd.h"
#include "memory/uninitialized_array.h"

namespace tonerender {

// Writes one WAV file through a buffer of a chosen size. The first failure of
// any call is kept: from then on nothing more is written, and Finish closes
// the file without filling in the size fields and returns that failure.
//
// The writer never harms a file it did not make. It only writes into a file
// it holds the lock of, and the only file it ever removes is one that it
// created itself and failed before writing a byte to, and only while the path
// still names that very file (checked when the failure comes); in doubt, the
// file stays.
class WavWriter final : public SampleSink {
 public:
  explicit WavWriter(std::size_t buffer_size);
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  // A writer dropped before Finish (memory ran out while rendering) leaves
  // the file as a failed write does.
  ~WavWriter() override;

  // Opens the file at `path` and takes an exclusive lock on it (flock), waiting
  // while another run holds it; from then to Finish no other run writes it.
  // An existing file is opened in place for reading and writing, never
  // truncated here. Only when there is none (ENOENT) is one created, with
  // O_EXCL, mode 0666 less the umask: through a symbolic link that leads
  // nowhere, at the end of the link, as a shell's ">" would. A file that
  // appears or disappears meanwhile, or that the path no longer names once the
  // lock is held, is opened again (a few times). Any other failure leaves
  // every file as it was. The buffer is allocated first, before any file is
  // touched.
  std::optional<IoError> Open(const std::string& path);

  // Writes to a stream in place of a file: `fd`, open for writing, which
  // cannot seek (a pipe, a FIFO; see io/stream_output.h), named `name` in
  // errors. The header carries the sizes of `sample_count` samples from the
  // start, and Finish neither seeks nor cuts: it fails with EIO should the
  // samples appended be any other number. Nothing is locked or removed.
  void OpenStream(UniqueFd fd, std::string name, std::uint64_t sample_count);

  // The header with both size fields 0 at offsets 0..43; samples follow from
  // offset 44.
  void WriteHeader();

  void AppendSample(std::int16_t value) override {
    if (pending_.size() - pending_count_ <= 2) FlushPending();
    if (!fd_.valid()) return;
    const auto bits = static_cast<std::uint16_t>(value);
    pending_[pending_count_++] = static_cast<std::uint8_t>(bits & 0xFF);
    pending_[pending_count_++] = static_cast<std::uint8_t>(bits >> 8);
    ++samples_;
  }

  // The same as appending each value in turn: the values are copied into the
  // buffer, which is written out whenever it fills.
  void AppendSamples(std::span<const std::int16_t> values);

  // The same as AppendSamples, but `values` may be read only when the writer
  // next writes: it must stay alive and unchanged until WriteRuns or Finish.
  // Runs of SmallRunBytes or more are not copied: they go out together with
  // the buffered bytes between them, up to IOV_MAX pieces in one writev, each
  // straight from where it lies. The bytes buffered before the first of them
  // (the header, say) go out first, with write.
  void AppendRun(std::span<const std::int16_t> values);

  // Writes out every held run and every pending byte.
  void WriteRuns();

  // Below this, copying a run into the buffer costs less than a piece of its
  // own in the system call.
  static constexpr std::size_t SmallRunBytes = 4096;

  // Writes every pending byte, cuts an older, longer regular file to the 44 +
  // 2n bytes of this render's n samples, fills in both size fields from that
  // length (a device, which is not cut, gets them too) and closes the file,
  // which ends the lock. Returns the first failure of the whole writer.
  std::optional<IoError> Finish();

  bool failed() const { return error_number_ != 0; }

 private:
  // Each returns 0 on success, Reopen (wav_writer.cpp) when the file changed
  // under it and must be opened again, or else the errno of the failure.
  int OpenInPlaceOrCreate();  // sets fd_, and created_path_ for a file it created
  int OpenOnce();             // OpenInPlaceOrCreate, then the lock on that same file
  void PutByte(std::uint8_t byte);
  void FlushPending();
  void SeekTo(std::int64_t offset);
  void WriteAll(const std::uint8_t* bytes, std::size_t count);
  void WriteGathered(iovec* pieces, std::size_t count);
  // The outcome of one write or writev: true when bytes went out. A failure
  // other than EINTR ends the writer, and so does a write of nothing.
  bool Wrote(ssize_t wrote);
  void Fail(int error_number);
  void RemoveIfStillCreatedAndEmpty();
  std::optional<IoError> FinishStream();

  std::string path_;
  std::string created_path_;  // the file this run created (the link's end, through a link), or empty
  UniqueFd fd_;
  UninitializedArray<std::uint8_t> pending_;
  std::size_t pending_count_ = 0;
  std::size_t buffer_size_;
  // Pieces held for one writev, in file order: runs of AppendRun and, between
  // them, stretches of the pending buffer up to pending_held_. The bytes
  // pending after pending_held_ follow the last piece.
  std::array<iovec, IOV_MAX> pieces_{};
  std::size_t piece_count_ = 0;
  std::size_t pending_held_ = 0;
  std::uint64_t samples_ = 0;
  bool wrote_any_ = false;           // some byte has reached the file
  std::int64_t stream_length_ = -1;  // a stream's whole length, from OpenStream; -1 for a file
  int error_number_ = 0;             // the first failure, 0 while there is none
};

}  // namespace tonerender
