#pragma once
// The output as a file: where it is opened, which run may write it, and what
// a failed run leaves of it. What goes into it is the stream's concern
// (audio/wav_writer.h). The contract below is written in POSIX terms; on
// Windows the same promises are kept in Windows' terms, as
// output_file_windows.cpp says at its start.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "io/byte_sink.h"
#include "io/gathered_pieces.h"
#include "io/io_error.h"
#include "io/unique_fd.h"

namespace tonerender {

// A file opened for one run's output. It never harms a file it did not make:
// it only writes into a file it holds the lock of. A file it creates is made
// unnamed in its directory and gets its name only once it is whole, at
// Close: until then no kill, no failure and no lack of memory can leave it
// behind. Where the file system has no unnamed files, the file is created
// under its name as a shell's ">" would; the only file it then ever removes
// is that one, when it failed before writing a byte to it, and only while the
// path still names that very file (checked when the failure comes); in
// doubt, the file stays.
class OutputFile final : public ByteSink {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // A file still open is abandoned.
  ~OutputFile() override;

  // Opens the file at `path` and takes an exclusive lock on it (flock), waiting
  // while another run holds it; from then to Close no other run writes it.
  // The path is followed one name at a time (io/path_walk.h), the owner rule
  // applied to every link on the way. An existing file is opened in place for
  // reading and writing, never truncated here. Only when there is none
  // (ENOENT) is one made, mode 0666 less the umask: through a symbolic link
  // that leads nowhere, at the end of the link, as a shell's ">" would;
  // unnamed (O_TMPFILE) where the file system allows it, else with O_EXCL. A
  // file that appears or disappears meanwhile, or that the path no longer
  // names once the lock is held, is opened again (a few times). Any other
  // failure leaves every file as it was, and the file stays closed: every
  // later call fails with EBADF.
  //
  // Every link on the way (dangling or not, a directory's as much as the last
  // name's) that lies in a sticky directory everybody may write to must
  // belong to this user or the directory's owner, else the open fails with
  // EACCES. A file this user may write but not read is opened for writing
  // only.
  [[nodiscard]] std::optional<IoError> Open(const std::string& path);

  [[nodiscard]] int WriteAll(const std::uint8_t* bytes, std::size_t count) override;
  [[nodiscard]] int WriteGathered(iovec* pieces, std::size_t count) override;

  // A file this run created, before its first byte, gets room for `length`
  // bytes reserved at once (fallocate, its size left as it is): the file
  // system then finds room once rather than page by page as the bytes come,
  // and a disk that cannot hold the file is no longer found full part-way.
  // Any other file is left alone. A reservation that fails is given back,
  // and the writes then find room, or fail, as they would have. A run that
  // fails after writing gives back the room reserved past its last byte
  // (Abandon), as does one that ends the file short of it (CutAt).
  void Reserve(std::uint64_t length) override;

  // Devices too: a write at an offset works on them as the system makes it.
  bool Seekable() const override { return true; }

  // Cuts an older, longer regular file to `length`; a device or other kind of
  // file is left as it is. Not knowing the kind is a failure too.
  [[nodiscard]] int CutAt(std::uint64_t length) override;

  [[nodiscard]] int WriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) override;

  // Closes the file, which ends the lock. An unnamed file gets its name
  // first (linkat, which never replaces a file); should another file have
  // taken the name meanwhile, that one is written in place with this file's
  // bytes, under its lock, as a file found at Open would have been. A file
  // that cannot get its name is gone, and the failure is returned.
  [[nodiscard]] int Close() override;

  // An unnamed file is gone with its descriptor, and a file this run created
  // under its name and never wrote to is removed (it holds nothing of
  // anybody's: the directory is left as it was before the run); any other
  // keeps what was written into it. Then the file is closed.
  void Abandon() override;

  std::string TakeName() override { return std::move(path_); }

 private:
  // OpenOnce's answer when the file changed under it and must be opened again.
  static constexpr int Reopen = -1;
  // Times the open starts over when files keep appearing and disappearing at
  // the path; past that the run fails with EAGAIN rather than loop.
  static constexpr int OpenAttempts = 8;

  // Each returns 0 on success, Reopen when the file changed under it and must
  // be opened again, or else the errno of the failure.
  [[nodiscard]] int
  OpenInPlaceOrCreate();  // sets fd_, directory_ and name_, and unnamed_ or created_ for a file it made
  [[nodiscard]] int OpenOnce();           // OpenInPlaceOrCreate, then the lock on that same file
  [[nodiscard]] int GiveName();           // links the unnamed file at name_ in directory_
  [[nodiscard]] int CopyIntoFileNamed();  // this file's bytes into the file that took its name
  void RemoveIfStillCreatedAndEmpty();
  void Forget();  // closes the file and its directory; nothing made is left to this run

  // Gives back the room reserved past `end`, the end of the file: nobody's
  // bytes lie there.
  void GiveBackReservedFrom(std::uint64_t end);

  std::string path_;
  UniqueFd directory_;    // the directory the file is named in (O_PATH), once open
  std::string name_;      // its name there: the end of the links, through links
  bool unnamed_ = false;  // made unnamed by this run, to be named at Close
  bool created_ = false;  // created under its name by this run
  UniqueFd fd_;
  bool wrote_any_ = false;      // some byte has reached the file
  std::uint64_t reserved_ = 0;  // the bytes Reserve made room for
};

}  // namespace tonerender
