#include "audio/wav_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <utility>

#include "audio/wav_header.h"
#include "io/read_link.h"

namespace tonerender {
namespace {

// OpenOnce's answer when the file changed under it and must be opened again.
constexpr int Reopen = -1;

// Times the open starts over when files keep appearing and disappearing at
// the path; past that the run fails with EAGAIN rather than loop.
constexpr int OpenAttempts = 8;

// Links followed, as the kernel follows them (its MAXSYMLINKS), before ELOOP.
constexpr int MaxLinks = 40;

template <typename Call>
int RetryOnEintr(Call&& call) {
  int result = 0;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The directory a relative link target starts from: `name` through its last
// "/", or "./".
std::string DirectoryOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string("./") : name.substr(0, slash + 1);
}

// The kernel's rule for links in a sticky, world-writable directory such as
// /tmp (fs.protected_symlinks): only a link of this user's own, or of the
// directory's owner, is followed there. The writer applies it whatever the
// setting, since it follows a dangling link itself.
bool MayFollow(const struct stat& link, const std::string& directory) {
  struct stat parent {};
  if (::stat(directory.c_str(), &parent) != 0) return false;
  const bool shared = (parent.st_mode & S_ISVTX) != 0 && (parent.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == parent.st_uid;
}

// Where the file that `path` names is to be created: `path` itself or, when
// it is a symbolic link that leads nowhere, the name at the end of its chain
// of links (a relative target taken from its link's directory), which is
// where the kernel creates a file opened with O_CREAT alone. Returns 0 with
// `name` set, Reopen when a link changed while it was followed, or an errno.
int NameToCreate(const std::string& path, std::string& name) {
  name = path;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
    // Not a link: something appeared meanwhile, which O_EXCL will find.
    if (!S_ISLNK(info.st_mode)) return 0;
    if (links == MaxLinks) return ELOOP;
    const std::string directory = DirectoryOf(name);
    if (!MayFollow(info, directory)) return EACCES;
    const auto target = ReadLinkWhole(name);
    if (!target) return errno == ENOENT || errno == EINVAL ? Reopen : errno;
    if (target->empty()) return ENOENT;
    name = target->front() == '/' ? *target : directory + *target;
  }
}

}  // namespace

WavWriter::WavWriter(std::size_t buffer_size) : buffer_size_(std::max<std::size_t>(buffer_size, 8)) {}

WavWriter::~WavWriter() {
  if (fd_.valid()) Fail(ECANCELED);
}

std::optional<IoError> WavWriter::Open(const std::string& path) {
  path_ = path;
  pending_ = UninitializedArray<std::uint8_t>(buffer_size_);
  pending_count_ = 0;
  int error = Reopen;
  for (int attempt = 0; attempt < OpenAttempts && error == Reopen; ++attempt) error = OpenOnce();
  if (error == 0) return std::nullopt;
  error_number_ = error == Reopen ? EAGAIN : error;
  pending_ = {};
  return IoError{path_, error_number_};
}

void WavWriter::OpenStream(UniqueFd fd, std::string name, std::uint64_t sample_count) {
  path_ = std::move(name);
  pending_ = UninitializedArray<std::uint8_t>(buffer_size_);
  pending_count_ = 0;
  fd_ = std::move(fd);
  stream_length_ = static_cast<std::int64_t>(HeaderSize + 2 * sample_count);
}

int WavWriter::OpenInPlaceOrCreate() {
  const int fd = RetryOnEintr([&] { return ::open(path_.c_str(), O_RDWR | O_CLOEXEC); });
  if (fd >= 0) {
    fd_ = UniqueFd(fd);
    return 0;
  }
  // Only a missing file is created: any other failure leaves the path alone.
  if (errno != ENOENT) return errno;
  std::string name;
  if (const int error = NameToCreate(path_, name)) return error;
  // O_EXCL: a file that appeared in between is never taken, let alone truncated.
  const int created =
      RetryOnEintr([&] { return ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
  if (created < 0) return errno == EEXIST ? Reopen : errno;
  fd_ = UniqueFd(created);
  created_path_ = std::move(name);
  return 0;
}

int WavWriter::OpenOnce() {
  if (const int error = OpenInPlaceOrCreate()) return error;
  // One run at a time per file: wait for the lock, then make sure that the
  // path still names the file locked; the run that held it may have removed
  // the file it made, or another file may stand at the path now.
  int error = 0;
  struct stat held {};
  struct stat named {};
  if (RetryOnEintr([&] { return ::flock(fd_.get(), LOCK_EX); }) != 0 || ::fstat(fd_.get(), &held) != 0) {
    error = errno;
  } else if (::stat(path_.c_str(), &named) != 0 || !SameFile(held, named)) {
    error = Reopen;
  }
  if (error != 0) {
    RemoveIfStillCreatedAndEmpty();
    fd_.Close();
    created_path_.clear();
    return error;
  }
  // Bytes in a file this run created were written by a run that locked it
  // first: that render is not this run's to remove.
  if (held.st_size != 0) created_path_.clear();
  return 0;
}

void WavWriter::WriteHeader() {
  const WavHeader header = stream_length_ >= 0 ? WavHeaderForLength(stream_length_) : WavHeader{};
  for (const std::uint8_t byte : HeaderBytes(header)) PutByte(byte);
}

void WavWriter::AppendSamples(std::span<const std::int16_t> values) {
  static_assert(std::endian::native == std::endian::little, "samples are copied as they lie in memory");
  if (!fd_.valid()) return;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(values.data());
  const std::size_t count = values.size_bytes();
  // Fill the buffer up to one byte short, as single samples would.
  std::size_t done = 0;
  while (done < count && fd_.valid()) {
    const std::size_t room = (pending_.size() - 1 - pending_count_) & ~std::size_t{1};
    if (room == 0) {
      FlushPending();
      continue;
    }
    const std::size_t take = std::min(room, count - done);
    std::memcpy(pending_.data() + pending_count_, bytes + done, take);
    pending_count_ += take;
    done += take;
  }
  samples_ += values.size();
}

void WavWriter::AppendRun(std::span<const std::int16_t> values) {
  if (!fd_.valid()) return;
  if (values.size_bytes() < SmallRunBytes) {
    AppendSamples(values);
    return;
  }
  // Room for the pending stretch before the run, the run itself and the
  // pending bytes that WriteRuns may put behind it.
  if (piece_count_ + 3 > pieces_.size()) WriteRuns();
  if (piece_count_ == 0) FlushPending();
  if (!fd_.valid()) return;
  if (pending_count_ > pending_held_) {
    pieces_[piece_count_++] = {pending_.data() + pending_held_, pending_count_ - pending_held_};
    pending_held_ = pending_count_;
  }
  // writev only reads the pieces.
  pieces_[piece_count_++] = {const_cast<std::int16_t*>(values.data()), values.size_bytes()};
  samples_ += values.size();
}

void WavWriter::WriteRuns() {
  if (!fd_.valid() || piece_count_ == 0) return;
  if (pending_count_ > pending_held_) {
    pieces_[piece_count_++] = {pending_.data() + pending_held_, pending_count_ - pending_held_};
  }
  const std::size_t count = std::exchange(piece_count_, 0);
  pending_count_ = 0;
  pending_held_ = 0;
  WriteGathered(pieces_.data(), count);
}

// Queues one byte, writing the buffer out first when the byte would leave
// none to spare.
void WavWriter::PutByte(std::uint8_t byte) {
  if (!fd_.valid()) return;
  if (pending_.size() - pending_count_ <= 1) FlushPending();
  if (!fd_.valid()) return;
  pending_[pending_count_++] = byte;
}

void WavWriter::FlushPending() {
  // Held runs and the stretches between them come before the pending bytes.
  WriteRuns();
  if (!fd_.valid()) return;
  const std::size_t count = std::exchange(pending_count_, 0);
  WriteAll(pending_.data(), count);
}

bool WavWriter::Wrote(ssize_t wrote) {
  if (wrote > 0) {
    wrote_any_ = true;
    return true;
  }
  if (wrote == 0) {
    Fail(EIO);
  } else if (errno != EINTR) {
    Fail(errno);
  }
  return false;
}

void WavWriter::WriteAll(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0 && fd_.valid()) {
    const ssize_t wrote = ::write(fd_.get(), bytes, count);
    if (!Wrote(wrote)) continue;
    bytes += wrote;
    count -= static_cast<std::size_t>(wrote);
  }
}

void WavWriter::WriteGathered(iovec* pieces, std::size_t count) {
  // A short write leaves the rest of the pieces to the next call, as WriteAll
  // does with the rest of its bytes.
  while (count > 0 && fd_.valid()) {
    const ssize_t wrote = ::writev(fd_.get(), pieces, static_cast<int>(count));
    if (!Wrote(wrote)) continue;
    auto left = static_cast<std::size_t>(wrote);
    while (count > 0 && left >= pieces->iov_len) {
      left -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (count > 0) {
      pieces->iov_base = static_cast<std::uint8_t*>(pieces->iov_base) + left;
      pieces->iov_len -= left;
    }
  }
}

void WavWriter::SeekTo(std::int64_t offset) {
  FlushPending();
  if (fd_.valid() && ::lseek(fd_.get(), offset, SEEK_SET) < 0) Fail(errno);
}

void WavWriter::RemoveIfStillCreatedAndEmpty() {
  if (created_path_.empty() || wrote_any_ || !fd_.valid()) return;
  // Checked now, with the lock still held: the name must still lead to this
  // very file, and the file must still be empty. When either cannot be told,
  // the file stays.
  struct stat held {};
  struct stat named {};
  if (::fstat(fd_.get(), &held) != 0 || ::lstat(created_path_.c_str(), &named) != 0) return;
  if (!SameFile(held, named) || held.st_size != 0) return;
  ::unlink(created_path_.c_str());
}

void WavWriter::Fail(int error_number) {
  if (error_number_ == 0) error_number_ = error_number;
  // A partial render keeps its zero size fields: readers see no finished file.
  // A file this run created and never wrote to holds nothing of anybody's:
  // removing it leaves the directory as it was before the run.
  RemoveIfStillCreatedAndEmpty();
  fd_.Close();
  created_path_.clear();
  pending_count_ = 0;
  piece_count_ = 0;
  pending_held_ = 0;
}

std::optional<IoError> WavWriter::Finish() {
  FlushPending();
  if (stream_length_ >= 0) return FinishStream();
  // The size fields count this render's samples, so that they are right on a
  // device, whose length the system reports as 0, as on a file.
  const auto length = static_cast<std::int64_t>(HeaderSize + 2 * samples_);
  if (fd_.valid()) {
    // An older, longer file stood here: its tail is no part of this render.
    // Only a regular file is cut; not knowing the kind is a failure too.
    struct stat info {};
    const bool cut_failed =
        ::fstat(fd_.get(), &info) != 0 ||
        (S_ISREG(info.st_mode) && info.st_size > length && ::ftruncate(fd_.get(), length) != 0);
    if (cut_failed) Fail(errno);
  }
  SeekTo(static_cast<std::int64_t>(RiffSizeOffset));
  if (fd_.valid()) {
    // Both size fields go out in one write at offset 4, with the header bytes
    // between them, so that a failure leaves neither of them filled in.
    const auto header = HeaderBytes(WavHeaderForLength(length));
    WriteAll(header.data() + RiffSizeOffset, DataSizeOffset + 4 - RiffSizeOffset);
  }
  if (fd_.valid() && fd_.Close() != 0) Fail(errno);
  created_path_.clear();
  pending_ = {};
  if (error_number_ == 0) return std::nullopt;
  return IoError{std::move(path_), error_number_};
}

// The header went out with the sizes already: a stream that got other than
// the samples promised is broken, as a file with wrong size fields would be.
std::optional<IoError> WavWriter::FinishStream() {
  if (fd_.valid() && static_cast<std::int64_t>(HeaderSize + 2 * samples_) != stream_length_) Fail(EIO);
  if (fd_.valid() && fd_.Close() != 0) Fail(errno);
  pending_ = {};
  if (error_number_ == 0) return std::nullopt;
  return IoError{std::move(path_), error_number_};
}

}  // namespace tonerender
