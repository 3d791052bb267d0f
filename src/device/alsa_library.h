#pragma once
// The sound library, libasound.so.2, loaded on the first use of a device
// rather than linked: the program renders files on machines without any
// sound library, and only --play needs one. The few functions and values of
// its interface that the program calls are declared here as the library's
// binary interface has them (stable under its soname 2), so that building
// the program needs no sound package; a test compiled against ALSA's own
// header holds them to it (tests/device).

#include <endian.h>

#include <string_view>

namespace tonerender::alsa {

struct Pcm;  // ALSA's snd_pcm_t, never looked into

using Frames = unsigned long;  // snd_pcm_uframes_t
using SignedFrames = long;     // snd_pcm_sframes_t
using Stream = int;            // snd_pcm_stream_t
using Format = int;            // snd_pcm_format_t
using Access = int;            // snd_pcm_access_t

inline constexpr Stream Playback = 0;              // SND_PCM_STREAM_PLAYBACK
inline constexpr Access ReadWriteInterleaved = 3;  // SND_PCM_ACCESS_RW_INTERLEAVED
// SND_PCM_FORMAT_S16: 16-bit signed samples in this processor's byte order,
// the order the render's samples are in.
#if __BYTE_ORDER == __LITTLE_ENDIAN
inline constexpr Format Signed16 = 2;  // SND_PCM_FORMAT_S16_LE
#else
inline constexpr Format Signed16 = 3;  // SND_PCM_FORMAT_S16_BE
#endif
// ALSA's errors are negated errno values, and its own codes from here on.
inline constexpr int ErrorBegin = 500000;  // SND_ERROR_BEGIN

using ErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format,
                              ...);

struct Library {
  int (*pcm_open)(Pcm** pcm, const char* name, Stream stream, int mode);
  int (*pcm_set_params)(Pcm* pcm, Format format, Access access, unsigned channels, unsigned rate,
                        int soft_resample, unsigned latency);
  SignedFrames (*pcm_writei)(Pcm* pcm, const void* buffer, Frames size);
  int (*pcm_recover)(Pcm* pcm, int error, int silent);
  int (*pcm_drop)(Pcm* pcm);
  int (*pcm_drain)(Pcm* pcm);
  int (*pcm_close)(Pcm* pcm);
  const char* (*strerror)(int error);
  int (*set_error_handler)(ErrorHandler handler);
};

// The library's soname, as the package that holds it (libasound2) installs it.
inline constexpr std::string_view LibraryName = "libasound.so.2";

// The library, loaded and its functions found on the first call, with its
// own messages on standard error silenced (every failure comes back as a
// value, printed once by the program). Null when it cannot be loaded or
// lacks a function; later calls give the same answer.
const Library* Load();

}  // namespace tonerender::alsa
