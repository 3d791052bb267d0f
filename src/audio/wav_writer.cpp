#include "audio/wav_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

namespace tonerender {

std::uint32_t SizeField(std::int64_t difference) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(difference, 0, 0xFFFFFFFF));
}

WavWriter::WavWriter(std::size_t buffer_size) : buffer_size_(std::max<std::size_t>(buffer_size, 8)) {}

std::optional<IoError> WavWriter::Open(const std::string& path) {
  path_ = path;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    created_ = fd >= 0;
  }
  if (fd < 0) {
    error_ = IoError{path, errno};
    return error_;
  }
  fd_ = UniqueFd(fd);
  pending_ = UninitializedArray<std::uint8_t>(buffer_size_);
  pending_count_ = 0;
  return std::nullopt;
}

void WavWriter::WriteHeader() {
  for (const std::uint8_t byte : WavHeaderTemplate) PutValue(byte, 1);
}

void WavWriter::AppendSamples(std::span<const std::int16_t> values) {
  static_assert(std::endian::native == std::endian::little, "samples are copied as they lie in memory");
  if (!fd_.valid()) return;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(values.data());
  const std::size_t count = values.size_bytes();
  if (count >= pending_.size() / 2) {
    FlushPending();
    WriteAll(bytes, count);
  } else {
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
  }
  samples_ += values.size();
}

void WavWriter::PutValue(std::int64_t value, int width) {
  if (!fd_.valid()) return;
  if (static_cast<std::size_t>(width) >= pending_.size() - pending_count_) FlushPending();
  if (!fd_.valid()) return;
  const auto bits = static_cast<std::uint64_t>(value);
  for (int i = 0; i < width; ++i) {
    pending_[pending_count_++] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
}

void WavWriter::FlushPending() {
  if (!fd_.valid()) return;
  const std::size_t count = std::exchange(pending_count_, 0);
  WriteAll(pending_.data(), count);
}

void WavWriter::WriteAll(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0 && fd_.valid()) {
    const ssize_t wrote = ::write(fd_.get(), bytes, count);
    if (wrote < 0) {
      if (errno != EINTR) Fail(errno);
      continue;
    }
    if (wrote == 0) {
      Fail(EIO);
      continue;
    }
    wrote_any_ = true;
    bytes += wrote;
    count -= static_cast<std::size_t>(wrote);
  }
}

void WavWriter::SeekTo(std::int64_t offset) {
  FlushPending();
  if (fd_.valid() && ::lseek(fd_.get(), offset, SEEK_SET) < 0) Fail(errno);
}

std::int64_t WavWriter::FileLength() {
  FlushPending();
  struct stat info {};
  if (!fd_.valid()) return 0;
  if (::fstat(fd_.get(), &info) != 0) {
    Fail(errno);
    return 0;
  }
  return info.st_size;
}

void WavWriter::Fail(int error_number) {
  if (!error_) error_ = IoError{path_, error_number};
  // A partial render keeps its zero size fields: readers see no finished file.
  fd_.Close();
  // A file this run created and never wrote to holds nothing of anybody's:
  // removing it leaves the directory as it was before the run.
  if (created_ && !wrote_any_) ::unlink(path_.c_str());
  created_ = false;
  pending_count_ = 0;
}

std::optional<IoError> WavWriter::Finish() {
  if (!fd_.valid()) return error_;
  SeekTo(RiffSizeOffset);
  std::int64_t length = FileLength();
  const std::int64_t end_of_samples = HeaderSize + 2 * static_cast<std::int64_t>(samples_);
  if (fd_.valid() && length > end_of_samples) {
    // An older, longer file stood here: its tail is no part of this render.
    // Only a regular file is cut; not knowing the kind is a failure too.
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) {
      Fail(errno);
    } else if (S_ISREG(info.st_mode)) {
      if (::ftruncate(fd_.get(), end_of_samples) != 0) {
        Fail(errno);
      } else {
        length = end_of_samples;
      }
    }
  }
  if (fd_.valid()) {
    // Both size fields go out in one write at offset 4, with the header bytes
    // between them, so that a failure leaves neither of them filled in.
    std::array<std::uint8_t, DataSizeOffset + 4 - RiffSizeOffset> fields{};
    std::copy(WavHeaderTemplate.begin() + RiffSizeOffset, WavHeaderTemplate.begin() + DataSizeOffset + 4,
              fields.begin());
    const auto store = [&](std::int64_t offset, std::uint32_t value) {
      for (int i = 0; i < 4; ++i)
        fields[offset - RiffSizeOffset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    store(RiffSizeOffset, SizeField(length - 8));
    store(DataSizeOffset, SizeField(length - HeaderSize));
    WriteAll(fields.data(), fields.size());
  }
  if (fd_.valid() && fd_.Close() != 0) Fail(errno);
  pending_ = {};
  return error_;
}

}  // namespace tonerender
