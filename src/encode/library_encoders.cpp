// The encoders of the encoding libraries: FLAC (libFLAC), Ogg Opus
// (libopusenc), and Ogg Vorbis, MP3 and AIFF (libsndfile).

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/wav_header.h"
#include "encode/encoder_libraries.h"
#include "encode/ogg_page.h"
#include "encode/sample_encoder.h"

namespace tonerender {

namespace {

constexpr int Rate = static_cast<int>(FramesPerSecond);

// FLAC through libFLAC: its default compression level (5, as the flac
// program's), with the sample count known up front, so that a stream's header
// carries it too; on a seekable sink the header is completed at the end (the
// samples' MD5 signature, the frame sizes).
class FlacEncoder final : public SampleEncoder {
  const FlacFunctions& flac_ = Flac().functions;  // first: the encoder is made with it
  FLAC__StreamEncoder* encoder_;

 public:
  FlacEncoder(ByteSink& sink, std::uint64_t total_samples)
      : SampleEncoder(sink), encoder_(flac_.stream_encoder_new()) {
    if (encoder_ == nullptr) {
      Fail(ENOMEM);
      return;
    }
    flac_.stream_encoder_set_channels(encoder_, 1);
    flac_.stream_encoder_set_bits_per_sample(encoder_, 16);
    flac_.stream_encoder_set_sample_rate(encoder_, Rate);
    flac_.stream_encoder_set_compression_level(encoder_, 5);
    flac_.stream_encoder_set_total_samples_estimate(encoder_, total_samples);
    const bool seekable = Seekable();
    const FLAC__StreamEncoderInitStatus status = flac_.stream_encoder_init_stream(
        encoder_, &WriteBytes, seekable ? &SeekTo : nullptr, seekable ? &Tell : nullptr, nullptr, this);
    // A failed write of the header has failed the encoder already, with its errno.
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
      Fail(status == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR ? LibraryFailure() : EIO);
    }
  }
  ~FlacEncoder() override {
    if (encoder_ != nullptr) flac_.stream_encoder_delete(encoder_);
  }
  FlacEncoder(const FlacEncoder&) = delete;
  FlacEncoder& operator=(const FlacEncoder&) = delete;

 private:
  static constexpr std::size_t Block = 8192;

  int Encode(std::span<const std::int16_t> samples) override {
    while (!samples.empty()) {
      const std::size_t count = std::min(samples.size(), Block);
      std::copy_n(samples.begin(), count, widened_.begin());
      if (!flac_.stream_encoder_process_interleaved(encoder_, widened_.data(),
                                                    static_cast<uint32_t>(count))) {
        return LibraryFailure();
      }
      samples = samples.subspan(count);
    }
    return 0;
  }

  int End() override { return flac_.stream_encoder_finish(encoder_) ? 0 : LibraryFailure(); }

  int LibraryFailure() const {
    return flac_.stream_encoder_get_state(encoder_) == FLAC__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR ? ENOMEM
                                                                                                    : EIO;
  }

  static FLAC__StreamEncoderWriteStatus WriteBytes(const FLAC__StreamEncoder* /*encoder*/,
                                                   const FLAC__byte bytes[], size_t count,
                                                   uint32_t /*samples*/, uint32_t /*frame*/, void* self) {
    return static_cast<FlacEncoder*>(self)->Write(bytes, count) == 0
               ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
               : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }
  static FLAC__StreamEncoderSeekStatus SeekTo(const FLAC__StreamEncoder* /*encoder*/, FLAC__uint64 offset,
                                              void* self) {
    return static_cast<FlacEncoder*>(self)->Seek(offset) == 0 ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                              : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  }
  static FLAC__StreamEncoderTellStatus Tell(const FLAC__StreamEncoder* /*encoder*/, FLAC__uint64* offset,
                                            void* self) {
    *offset = static_cast<FlacEncoder*>(self)->Position();
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
  }

  std::array<FLAC__int32, Block> widened_{};
};

// Ogg Opus through libopusenc, which takes the samples at 44100 Hz and
// resamples them to the 48000 Hz that Opus codes; the stream's end is marked
// so that a decoder gives back the render's duration.
//
// A render of no samples is never drained: libopusenc's drain of an encoder
// that was given none reads memory it never set, and may fail its own
// assertion and abort the process. Its header pages are flushed instead, and
// the stream ends with one page of our own: a packet of silence, all of it
// trimmed by the end's granule position, so that a decoder gives back no
// sample (a stream of headers alone is one that decoders refuse to open).
class OpusEncoder final : public SampleEncoder {
  const OpusencFunctions& opusenc_ = Opusenc().functions;  // first: the comments are made with it

 public:
  static constexpr opus_int32 OggSerialNumber = 0x746F6E65;  // "tone"

  explicit OpusEncoder(ByteSink& sink) : SampleEncoder(sink), comments_(opusenc_.comments_create()) {
    if (comments_ == nullptr) {
      Fail(ENOMEM);
      return;
    }
    const OpusEncCallbacks callbacks{&WriteBytes, &CloseStream};
    int error = OPE_OK;
    encoder_ = opusenc_.encoder_create_callbacks(&callbacks, this, comments_, Rate, 1, 0, &error);
    if (encoder_ == nullptr) {
      Fail(error == OPE_ALLOC_FAIL ? ENOMEM : EIO);
      return;
    }
    // A fixed stream serial number, in place of a random one: the same score
    // gives the same file on every run.
    if (opusenc_.encoder_ctl(encoder_, OPE_SET_SERIALNO(OggSerialNumber)) != OPE_OK) Fail(EIO);
  }
  ~OpusEncoder() override {
    if (encoder_ != nullptr) opusenc_.encoder_destroy(encoder_);
    if (comments_ != nullptr) opusenc_.comments_destroy(comments_);
  }
  OpusEncoder(const OpusEncoder&) = delete;
  OpusEncoder& operator=(const OpusEncoder&) = delete;

 private:
  int Encode(std::span<const std::int16_t> samples) override {
    sounded_ = true;
    return Check(opusenc_.encoder_write(encoder_, samples.data(), static_cast<int>(samples.size())));
  }
  int End() override {
    if (sounded_) return Check(opusenc_.encoder_drain(encoder_));
    if (const int error = Check(opusenc_.encoder_flush_header(encoder_)); error != 0) return error;
    // The packet libopus's encoder makes of 20 ms of silence at 48000 Hz:
    // its TOC byte 0xF8 (CELT only, fullband, 20 ms, mono, one frame), then
    // the frame's two bytes.
    static constexpr std::uint8_t Silence[] = {0xF8, 0xFF, 0xFE};
    // The end's granule position is the pre-skip itself: none of the
    // packet's samples is played.
    const std::vector<std::uint8_t> page =
        OggPageOfPacket(OggEndOfStream, pre_skip_, OggSerialNumber, next_page_, Silence);
    return Write(page.data(), page.size());
  }

  int Check(int result) const {
    if (result == OPE_OK) return 0;
    return result == OPE_ALLOC_FAIL ? ENOMEM : EIO;
  }

  // libopusenc hands over a page at a time; the pages' sequence numbers and
  // the identification header's pre-skip are kept for an empty stream's end.
  static int WriteBytes(void* self, const unsigned char* bytes, opus_int32 count) {
    auto& encoder = *static_cast<OpusEncoder*>(self);
    encoder.NotePage(std::span(bytes, static_cast<std::size_t>(count)));
    return encoder.Write(bytes, static_cast<std::size_t>(count)) == 0 ? 0 : 1;
  }
  void NotePage(std::span<const std::uint8_t> page) {
    // An Ogg page: "OggS", ..., its sequence number at 18 (4 bytes, little
    // endian), its segment count at 26, the lacing values, then the body.
    constexpr std::size_t HeaderSize = 27;
    if (page.size() < HeaderSize || std::memcmp(page.data(), "OggS", 4) != 0) return;
    next_page_ = LittleEndian(page.subspan(18, 4)) + 1;
    // The identification header, "OpusHead": its pre-skip at 10 (2 bytes).
    const std::span<const std::uint8_t> body = page.subspan(std::min(page.size(), HeaderSize + page[26]));
    if (body.size() >= 12 && std::memcmp(body.data(), "OpusHead", 8) == 0) {
      pre_skip_ = LittleEndian(body.subspan(10, 2));
    }
  }
  static std::uint32_t LittleEndian(std::span<const std::uint8_t> bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
    return value;
  }
  static int CloseStream(void* /*self*/) { return 0; }  // the sink is closed by Finish

  OggOpusComments* comments_;
  OggOpusEnc* encoder_ = nullptr;
  bool sounded_ = false;  // a sample was given to the library
  std::uint32_t next_page_ = 0;
  std::uint32_t pre_skip_ = 0;
};

// Ogg Vorbis, MP3 and AIFF through libsndfile's virtual I/O, at its default
// settings for each. Nothing is ever read back: a read finds no bytes.
// libsndfile gives an Ogg stream a serial number of its own choosing, which
// differs from run to run; nothing else of the file does.
class SndfileEncoder final : public SampleEncoder {
  const SndfileFunctions& sndfile_ = Sndfile().functions;

 public:
  SndfileEncoder(ByteSink& sink, int format) : SampleEncoder(sink) {
    SF_INFO info{};
    info.samplerate = Rate;
    info.channels = 1;
    info.format = format;
    file_ = sndfile_.open_virtual(&io_, SFM_WRITE, &info, this);
    if (file_ == nullptr) Fail(LibraryFailure(nullptr));
  }
  ~SndfileEncoder() override {
    if (file_ != nullptr) sndfile_.close(file_);
  }
  SndfileEncoder(const SndfileEncoder&) = delete;
  SndfileEncoder& operator=(const SndfileEncoder&) = delete;

 private:
  int Encode(std::span<const std::int16_t> samples) override {
    const auto count = static_cast<sf_count_t>(samples.size());
    return sndfile_.write_short(file_, samples.data(), count) == count ? 0 : LibraryFailure(file_);
  }
  int End() override {
    SNDFILE* const file = file_;
    file_ = nullptr;
    return sndfile_.close(file) == 0 ? 0 : EIO;
  }

  int LibraryFailure(SNDFILE* file) const { return sndfile_.error(file) == SF_ERR_SYSTEM ? ENOMEM : EIO; }

  static SndfileEncoder& Of(void* self) { return *static_cast<SndfileEncoder*>(self); }
  static sf_count_t Length(void* self) { return static_cast<sf_count_t>(Of(self).SampleEncoder::Length()); }
  static sf_count_t SeekTo(sf_count_t offset, int whence, void* self) {
    SndfileEncoder& encoder = Of(self);
    const auto base = static_cast<sf_count_t>(whence == SEEK_SET   ? 0
                                              : whence == SEEK_CUR ? encoder.Position()
                                                                   : encoder.SampleEncoder::Length());
    if (base + offset < 0 || encoder.Seek(static_cast<std::uint64_t>(base + offset)) != 0) return -1;
    return static_cast<sf_count_t>(encoder.Position());
  }
  static sf_count_t Read(void* /*bytes*/, sf_count_t /*count*/, void* /*self*/) { return 0; }
  // A failed write is the encoder's to keep (Write): libsndfile is not told,
  // since it then keeps some of its memory (Ogg's) when it closes, or when
  // it fails to open. Once the encoder has failed it hands the library no
  // more samples.
  static sf_count_t WriteBytes(const void* bytes, sf_count_t count, void* self) {
    Of(self).Write(static_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(count));
    return count;
  }
  static sf_count_t Tell(void* self) { return static_cast<sf_count_t>(Of(self).Position()); }

  SF_VIRTUAL_IO io_{&Length, &SeekTo, &Read, &WriteBytes, &Tell};
  SNDFILE* file_ = nullptr;
};

}  // namespace

bool EncodedFormatsBuilt() { return true; }

std::string_view EncoderUnavailable(AudioFormat format) {
  switch (format) {
    case AudioFormat::Flac:
      return Flac().unavailable;
    case AudioFormat::Opus:
      return Opusenc().unavailable;
    case AudioFormat::Vorbis:
    case AudioFormat::Mp3:
    case AudioFormat::Aiff:
      return Sndfile().unavailable;
    case AudioFormat::Wav:
      break;
  }
  return {};
}

std::unique_ptr<SampleEncoder> OpenEncoder(AudioFormat format, ByteSink& sink, std::uint64_t total_samples,
                                           int& error_number) {
  error_number = 0;
  if (format != AudioFormat::Wav && !EncoderUnavailable(format).empty()) {
    error_number = ELIBACC;  // the one line of EncoderUnavailable is told before the output is opened
    sink.Abandon();
    return nullptr;
  }
  std::unique_ptr<SampleEncoder> encoder;
  switch (format) {
    case AudioFormat::Flac:
      encoder = std::make_unique<FlacEncoder>(sink, total_samples);
      break;
    case AudioFormat::Opus:
      encoder = std::make_unique<OpusEncoder>(sink);
      break;
    case AudioFormat::Vorbis:
      encoder = std::make_unique<SndfileEncoder>(sink, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
      break;
    case AudioFormat::Mp3:
      encoder = std::make_unique<SndfileEncoder>(sink, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
      break;
    case AudioFormat::Aiff:
      encoder = std::make_unique<SndfileEncoder>(sink, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
      break;
    case AudioFormat::Wav:
      error_number = EINVAL;  // the WAV writer's, not an encoder's
      sink.Abandon();
      return nullptr;
  }
  if (encoder->failed()) {
    error_number = encoder->error_number();
    return nullptr;  // the sink is abandoned already
  }
  return encoder;
}

}  // namespace tonerender
