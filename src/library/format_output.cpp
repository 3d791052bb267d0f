// The library's writes of every format: the same sinks as the program's
// (encode/format_sink.h), over the program's own file output
// (render/file_sink.h), or over two byte sinks of the library's own, memory
// and a callback.

#include "library/format_output.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "encode/audio_format.h"
#include "encode/format_sink.h"
#include "encode/sample_encoder.h"
#include "io/byte_sink.h"
#include "io/gathered_pieces.h"
#include "library/in_memory_wav.h"
#include "render/file_sink.h"
#include "render/render.h"

// Windows' C run-time has no ELIBACC, and a build there has no encoding
// library to load (encode/without_encoders.cpp), so it never needs one.
#ifndef ELIBACC
#define ELIBACC ENOTSUP
#endif

namespace tonerender {
namespace {

// The WAV writer's buffer, as large as the program's (app/driver.h): the
// header and the runs too short to go out from the tone cache by themselves.
constexpr std::size_t WavBufferSize = std::size_t{256} << 10;

// The bytes in memory, which may be written again: a seekable sink, so that
// an encoder fills in its start as it does in a file. Memory that runs out
// is ENOMEM, the one way it fails.
class MemoryBytes final : public ByteSink {
 public:
  static constexpr std::size_t MinimumCapacity = std::size_t{64} << 10;

  MemoryBytes(const GrowMemory& grow, std::string name) : grow_(grow), name_(std::move(name)) {}

  [[nodiscard]] int WriteAll(const std::uint8_t* bytes, std::size_t count) override {
    return WriteAt(length_, bytes, count);
  }
  [[nodiscard]] int WriteGathered(iovec* pieces, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i) {
      if (const int error =
              WriteAll(static_cast<const std::uint8_t*>(pieces[i].iov_base), pieces[i].iov_len)) {
        return error;
      }
    }
    return 0;
  }
  void Reserve(std::uint64_t length) override {
    if (length <= capacity_) return;
    // Advice only: memory that cannot be had now is asked for again as the
    // bytes come, and fails then.
    if (length <= SIZE_MAX) static_cast<void>(Room(static_cast<std::size_t>(length)));
  }
  [[nodiscard]] bool Seekable() const override { return true; }
  [[nodiscard]] int CutAt(std::uint64_t length) override {
    if (length > length_) return EINVAL;  // memory holds no older, longer bytes
    length_ = static_cast<std::size_t>(length);
    return 0;
  }
  [[nodiscard]] int WriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) override {
    if (count == 0) return 0;
    if (offset > length_ || count > SIZE_MAX - length_) return EINVAL;
    const std::size_t end = static_cast<std::size_t>(offset) + count;
    // Doubled as it fills: each byte is moved a bounded number of times.
    if (end > capacity_ &&
        !Room(std::max({end, MinimumCapacity, capacity_ <= SIZE_MAX / 2 ? 2 * capacity_ : end}))) {
      return ENOMEM;
    }
    std::copy(bytes, bytes + count, start_ + offset);
    length_ = std::max(length_, end);
    return 0;
  }
  [[nodiscard]] int Close() override { return 0; }
  void Abandon() override {}
  std::string TakeName() override { return std::move(name_); }

  std::size_t length() const { return length_; }

 private:
  // Room for `capacity` bytes; false when memory ran out.
  bool Room(std::size_t capacity) {
    try {
      start_ = grow_(capacity);
      capacity_ = capacity;
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    } catch (const std::length_error&) {
      return false;
    }
  }

  const GrowMemory& grow_;
  std::string name_;
  std::uint8_t* start_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t length_ = 0;
};

// The bytes handed to a callback in order, as a stream that cannot seek: the
// first value other than 0 that the callback returns is the sink's failure,
// and it is called no more.
class CallbackBytes final : public ByteSink {
 public:
  CallbackBytes(const TakeBytes& take, std::string name) : take_(take), name_(std::move(name)) {}

  [[nodiscard]] int WriteAll(const std::uint8_t* bytes, std::size_t count) override {
    if (error_ == 0 && count != 0) error_ = take_(std::span(bytes, count));
    return error_;
  }
  [[nodiscard]] int WriteGathered(iovec* pieces, std::size_t count) override {
    for (std::size_t i = 0; i < count && error_ == 0; ++i) {
      static_cast<void>(WriteAll(static_cast<const std::uint8_t*>(pieces[i].iov_base), pieces[i].iov_len));
    }
    return error_;
  }
  [[nodiscard]] bool Seekable() const override { return false; }
  [[nodiscard]] int CutAt(std::uint64_t /*length*/) override { return ESPIPE; }
  [[nodiscard]] int WriteAt(std::uint64_t /*offset*/, const std::uint8_t* /*bytes*/,
                            std::size_t /*count*/) override {
    return ESPIPE;
  }
  [[nodiscard]] int Close() override { return error_; }
  void Abandon() override {}
  std::string TakeName() override { return std::move(name_); }

 private:
  const TakeBytes& take_;
  std::string name_;
  int error_ = 0;
};

// "flac in memory", "flac through the callback": named up front, since a
// failure takes the name without allocating.
std::string OutputName(AudioFormat format, std::string_view where) {
  std::string name;
  for (const FormatName& entry : FormatNames()) {
    if (entry.format == format) name = entry.name;
  }
  name += where;
  return name;
}

std::optional<IoError> Refusal(AudioFormat format) {
  const FormatAvailability availability = AvailabilityOf(format);
  if (availability.error_number == 0) return std::nullopt;
  return IoError{std::string(availability.text), availability.error_number};
}

}  // namespace

FormatAvailability AvailabilityOf(AudioFormat format) {
  if (format > LastAudioFormat) return {EINVAL, "no such format"};
  if (format == AudioFormat::Wav) return {};
  if (!EncodedFormatsBuilt()) return {ENOTSUP, NotBuiltText(format)};
  const std::string_view unavailable = EncoderUnavailable(format);
  if (!unavailable.empty()) return {ELIBACC, unavailable};
  return {};
}

std::optional<IoError> WriteFormatInMemory(const TonePlan& plan, AudioFormat format, const GrowMemory& grow,
                                           std::size_t& size) {
  if (auto refused = Refusal(format)) return refused;
  if (format == AudioFormat::Wav) {
    size = WriteWavInto(plan, grow);
    return std::nullopt;
  }
  MemoryBytes bytes(grow, OutputName(format, " in memory"));
  const std::unique_ptr<RenderSink> sink = FormatSinkOver(bytes, format, WavBufferSize, true);
  if (auto error = Render(plan, Synthesis::Fast, *sink)) return error;
  size = bytes.length();
  return std::nullopt;
}

std::optional<IoError> WriteFormatThrough(const TonePlan& plan, AudioFormat format, const TakeBytes& take) {
  if (auto refused = Refusal(format)) return refused;
  if (NeedsSeekableOutput(format)) {
    std::vector<std::uint8_t> whole;
    std::size_t size = 0;
    const GrowMemory grow = [&](std::size_t capacity) {
      whole.resize(capacity);
      return whole.data();
    };
    if (auto error = WriteFormatInMemory(plan, format, grow, size)) return error;
    if (const int error = size == 0 ? 0 : take(std::span(whole.data(), size))) {
      return IoError{OutputName(format, " through the callback"), error};
    }
    return std::nullopt;
  }
  CallbackBytes bytes(take, OutputName(format, " through the callback"));
  const std::unique_ptr<RenderSink> sink = FormatSinkOver(bytes, format, WavBufferSize, false);
  return Render(plan, Synthesis::Fast, *sink);
}

std::optional<IoError> WriteFormatFile(const TonePlan& plan, AudioFormat format, const std::string& path) {
  if (auto refused = Refusal(format)) return refused;
  FileSink sink(path, [&](ByteSink& bytes) { return FormatSinkOver(bytes, format, WavBufferSize, true); });
  return Render(plan, Synthesis::Fast, sink);
}

}  // namespace tonerender
