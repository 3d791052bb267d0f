// The program's own declarations of ALSA's interface (device/alsa_library.h)
// held to ALSA's header: a value or a function's type that differs fails the
// build of this test.

#include <alsa/asoundlib.h>

#include <type_traits>

#include <gtest/gtest.h>

#include "device/alsa_library.h"

namespace tonerender::alsa {
namespace {

static_assert(std::is_same_v<Frames, snd_pcm_uframes_t>);
static_assert(std::is_same_v<SignedFrames, snd_pcm_sframes_t>);
static_assert(Playback == SND_PCM_STREAM_PLAYBACK);
static_assert(ReadWriteInterleaved == SND_PCM_ACCESS_RW_INTERLEAVED);
static_assert(Signed16 == SND_PCM_FORMAT_S16);
static_assert(ErrorBegin == SND_ERROR_BEGIN);
static_assert(sizeof(snd_pcm_stream_t) == sizeof(Stream) && sizeof(snd_pcm_format_t) == sizeof(Format) &&
              sizeof(snd_pcm_access_t) == sizeof(Access));

// Each function as Library declares it, with snd_pcm_t where it has Pcm and
// ALSA's enumerations where it passes their values as int (of their size,
// above).
static_assert(std::is_same_v<decltype(&snd_pcm_writei), SignedFrames (*)(snd_pcm_t*, const void*, Frames)>);
static_assert(
    std::is_same_v<decltype(&snd_pcm_set_params), int (*)(snd_pcm_t*, snd_pcm_format_t, snd_pcm_access_t,
                                                          unsigned, unsigned, int, unsigned)>);
static_assert(
    std::is_same_v<decltype(&snd_pcm_open), int (*)(snd_pcm_t**, const char*, snd_pcm_stream_t, int)>);
static_assert(std::is_same_v<decltype(&snd_pcm_recover), int (*)(snd_pcm_t*, int, int)>);
static_assert(std::is_same_v<decltype(&snd_pcm_drop), int (*)(snd_pcm_t*)> &&
              std::is_same_v<decltype(&snd_pcm_drain), int (*)(snd_pcm_t*)> &&
              std::is_same_v<decltype(&snd_pcm_close), int (*)(snd_pcm_t*)>);
static_assert(std::is_same_v<decltype(&snd_strerror), const char* (*)(int)>);
static_assert(std::is_same_v<snd_lib_error_handler_t, ErrorHandler>);
static_assert(std::is_same_v<decltype(&snd_lib_error_set_handler), int (*)(ErrorHandler)>);

// The machines that run the tests have the library: it loads, every
// function is found, and the same library is handed out again.
TEST(AlsaLibraryTest, LoadsOnceWithEveryFunction) {
  const Library* library = Load();
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(Load(), library);
  EXPECT_STREQ(library->strerror(-EBUSY), "Device or resource busy");
}

}  // namespace
}  // namespace tonerender::alsa
