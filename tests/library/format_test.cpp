// The audio formats through the library: in memory, through a callback and
// to a file, by the C++ and C interfaces, each the program's own bytes; a
// callback that stops the render; the program's rules for the file at a
// path; the formats' names and numbers. (What the files decode to is
// tests/formats' to check, with decoders of their own.)

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "library/library_fixture.h"
#include "tonerender/tonerender.h"
#include "tonerender/tonerender_c.h"

namespace tonerender::library_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

enum class Interface { Cpp, C };
enum class Way { Memory, Callback, File };

const char* NameOf(Interface interface) { return interface == Interface::Cpp ? "C++" : "C"; }
const char* NameOf(Way way) {
  return way == Way::Memory ? "memory" : way == Way::Callback ? "callback" : "file";
}

// Whether this build writes the encoded formats: a build for another system
// writes WAV only, and refuses the others.
constexpr bool EncodersBuilt = TONERENDER_ENCODERS_BUILT;
bool Writes(AudioFormat format) { return format == AudioFormat::Wav || EncodersBuilt; }

constexpr AudioFormat Formats[] = {AudioFormat::Wav,  AudioFormat::Flac, AudioFormat::Vorbis,
                                   AudioFormat::Opus, AudioFormat::Mp3,  AudioFormat::Aiff};

int AppendTo(void* context, const unsigned char* bytes, std::size_t size) {
  static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), bytes, bytes + size);
  return 0;
}

// The bytes of `score` in `format`, one interface's one way, into memory; a
// file way writes `path` and reads it back. A failure fails the test.
Bytes Written(Interface interface, Way way, AudioFormat format, std::string_view score,
              const fs::path& path) {
  Bytes bytes;
  if (interface == Interface::Cpp) {
    if (way == Way::Memory) return RenderFormat(score, format);
    if (way == Way::Callback) {
      RenderFormatTo(score, format, [&](std::span<const std::uint8_t> piece) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
      });
      return bytes;
    }
    RenderFormatFile(score, path.string(), format);
  } else {
    const int number = static_cast<int>(format);
    if (way == Way::Memory) {
      unsigned char* buffer = nullptr;
      std::size_t size = 0;
      EXPECT_EQ(tonerender_render_format(score.data(), score.size(), number, &buffer, &size), 0);
      EXPECT_NE(buffer, nullptr);  // to be freed even when empty
      bytes.assign(buffer, buffer + size);
      tonerender_free(buffer);
      return bytes;
    }
    if (way == Way::Callback) {
      EXPECT_EQ(tonerender_render_format_to(score.data(), score.size(), number, &AppendTo, &bytes), 0);
      return bytes;
    }
    EXPECT_EQ(tonerender_render_format_file(score.data(), score.size(), path.c_str(), number), 0);
  }
  const std::string file = e2e::ReadFile(path);
  return {file.begin(), file.end()};
}

// libsndfile gives each Ogg Vorbis stream a serial number of its own choosing:
// the pages' serial numbers and checksums, which covers them, are zeroed.
Bytes WithoutOggSerials(Bytes bytes) {
  std::size_t page = 0;
  while (page + 27 <= bytes.size() && std::memcmp(&bytes[page], "OggS", 4) == 0) {
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(page + 14), 4, 0);
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(page + 22), 4, 0);
    const std::size_t segments = bytes[page + 26];
    std::size_t body = 0;
    for (std::size_t i = 0; i < segments && page + 27 + i < bytes.size(); ++i) body += bytes[page + 27 + i];
    page += 27 + segments + body;
  }
  EXPECT_EQ(page, bytes.size()) << "not a whole Ogg stream";
  return bytes;
}

// Every format, interface and way gives the program's bytes: in memory and
// at a path, its file; through a callback, what it writes to a pipe
// (-o - --format=NAME), apart from AIFF, which it cannot stream and the
// callback gets whole. WAV is RenderWav's bytes every way.
TEST(FormatTest, EveryFormatInterfaceAndWayGivesTheProgramsBytes) {
  for (const std::string_view score : {TypicalScore, std::string_view()}) {
    for (const AudioFormat format : Formats) {
      const std::string name(AudioFormatName(format));
      SCOPED_TRACE(name + (score.empty() ? ", empty score" : ", typical score"));
      if (!Writes(format)) continue;  // refused: NotWrittenByThisBuild
      const Bytes file = ProgramOutput(score, "tune." + name);
      const Bytes stream = format == AudioFormat::Aiff ? file : ProgramOutput(score, "-", {"--format", name});
      if (format == AudioFormat::Wav) {
        EXPECT_EQ(file, RenderWav(score));
        EXPECT_EQ(stream, RenderWav(score));
      }
      for (const Interface interface : {Interface::Cpp, Interface::C}) {
        for (const Way way : {Way::Memory, Way::Callback, Way::File}) {
          SCOPED_TRACE(std::string(NameOf(interface)) + " " + NameOf(way));
          TempDir work;
          const Bytes expected = way == Way::Callback ? stream : file;
          const Bytes got = Written(interface, way, format, score, work.path() / ("out." + name));
          if (format == AudioFormat::Vorbis) {
            EXPECT_EQ(WithoutOggSerials(got), WithoutOggSerials(expected));
          } else {
            EXPECT_EQ(got, expected);
          }
        }
      }
    }
  }
}

// Renders of one process that once left state behind for the next: an empty
// Ogg Opus stream after an Ogg Vorbis one aborted the process. Each sequence
// runs in a child of its own, in order, through the C++ interface's memory
// way; every empty Opus stream must be the program's bytes.
TEST(FormatTest, RendersInOneProcessLeaveNothingForTheNext) {
  if (!EncodersBuilt) GTEST_SKIP() << "this build writes WAV only";
  struct Render {
    AudioFormat format;
    std::string_view score;
  };
  const struct {
    const char* name;
    std::vector<Render> renders;
  } sequences[] = {
      {"Vorbis, then empty Opus", {{AudioFormat::Vorbis, TypicalScore}, {AudioFormat::Opus, ""}}},
      {"Opus, then empty Opus", {{AudioFormat::Opus, TypicalScore}, {AudioFormat::Opus, ""}}},
      {"empty Opus twice, then Vorbis",
       {{AudioFormat::Opus, ""}, {AudioFormat::Opus, ""}, {AudioFormat::Vorbis, TypicalScore}}},
  };
  const Bytes empty_opus = ProgramOutput("", "tune.opus");
  for (const auto& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    const int status = InChild([&] {
      try {
        for (const Render& render : sequence.renders) {
          const Bytes bytes = RenderFormat(render.score, render.format);
          if (render.format == AudioFormat::Opus && render.score.empty() && bytes != empty_opus) return 1;
        }
      } catch (const std::exception&) {
        return 2;
      }
      return 0;
    });
    EXPECT_EQ(status, 0) << "1: an empty Opus stream differs from the program's; 2: a render failed; "
                            "over 128: a signal";
  }
}

// A callback that reports a failure stops the render: it is not called
// again, and the call reports that failure (C: the callback's own value;
// C++: the callback's own exception). The first call, and a later one.
TEST(FormatTest, ACallbackThatFailsStopsTheRender) {
  struct Stop {
    int at_call;
  };
  for (const AudioFormat format : Formats) {
    SCOPED_TRACE(AudioFormatName(format));
    if (!Writes(format)) continue;
    int pieces = 0;
    RenderFormatTo(TypicalScore, format, [&](std::span<const std::uint8_t> /*piece*/) { ++pieces; });
    ASSERT_GE(pieces, 1);
    for (const int stop_at : {1, 2}) {
      if (stop_at > pieces) continue;
      SCOPED_TRACE(stop_at);
      int calls = 0;
      try {
        RenderFormatTo(TypicalScore, format, [&](std::span<const std::uint8_t> /*piece*/) {
          if (++calls == stop_at) throw Stop{stop_at};
        });
        ADD_FAILURE() << "the callback's exception did not leave RenderFormatTo";
      } catch (const Stop& stop) {
        EXPECT_EQ(stop.at_call, stop_at);
      }
      EXPECT_EQ(calls, stop_at);

      struct Counted {
        int calls = 0;
        int stop_at = 0;
      } counted{0, stop_at};
      const auto stopping = [](void* context, const unsigned char* /*bytes*/, std::size_t /*size*/) {
        auto* c = static_cast<Counted*>(context);
        return ++c->calls == c->stop_at ? 4242 : 0;
      };
      EXPECT_EQ(tonerender_render_format_to(TypicalScore.data(), TypicalScore.size(),
                                            static_cast<int>(format), stopping, &counted),
                4242);
      EXPECT_EQ(counted.calls, stop_at);
    }
  }
}

// The C++ interface's failure of a file call: its errno, or 0 when none.
int CppFileError(std::string_view score, const fs::path& path, AudioFormat format) {
  try {
    RenderFormatFile(score, path.string(), format);
    return 0;
  } catch (const std::system_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind(path.string() + ": ", 0), 0u) << error.what();
    return error.code().value();
  }
}

int CFileError(std::string_view score, const fs::path& path, AudioFormat format) {
  return tonerender_render_format_file(score.data(), score.size(), path.c_str(), static_cast<int>(format));
}

using FileCall = int (*)(std::string_view, const fs::path&, AudioFormat);
const struct {
  const char* name;
  FileCall call;
} FileCalls[] = {{"C++", &CppFileError}, {"C", &CFileError}};

// A new file is made with mode 0666 less the umask; an older, longer file
// is written in place (the same file, under every name it has) and cut at
// its new end.
TEST(FormatTest, AFileIsMadeAnewOrWrittenInPlace) {
  const mode_t old_umask = ::umask(022);
  for (const auto& call : FileCalls) {
    for (const AudioFormat format :
         {AudioFormat::Wav, AudioFormat::Flac, AudioFormat::Mp3, AudioFormat::Aiff}) {
      SCOPED_TRACE(std::string(call.name) + " " + std::string(AudioFormatName(format)));
      if (!Writes(format)) continue;
      const Bytes expected = RenderFormat(TypicalScore, format);
      TempDir work;
      const fs::path made = work / "made";
      ASSERT_EQ(call.call(TypicalScore, made, format), 0);
      EXPECT_EQ(e2e::ReadFile(made), std::string(expected.begin(), expected.end()));
      EXPECT_EQ(fs::status(made).permissions(), fs::perms(0644));

      const fs::path older = work / "older";
      const fs::path other_name = work / "other-name";
      e2e::WriteFile(older, std::string(expected.size() + 100000, 'o'));
      fs::create_hard_link(older, other_name);
      ASSERT_EQ(call.call(TypicalScore, older, format), 0);
      EXPECT_EQ(e2e::ReadFile(other_name), std::string(expected.begin(), expected.end()));
    }
  }
  ::umask(old_umask);
}

// Runs `call` in a child process whose files may grow to `limit` bytes at
// most (RLIMIT_FSIZE, its signal ignored); returns what it returned.
int UnderFileSizeLimit(rlim_t limit, const std::function<int()>& call) {
  return InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit bounds{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &bounds) != 0) return 100;
    return call();
  });
}

// A failure part-way leaves only what was there: a file the call made never
// appears, whether or not bytes reached it; an older file where none
// reached keeps its bytes. A full disk is ENOSPC.
TEST(FormatTest, AFailedFileLeavesOnlyWhatWasThere) {
  const std::string older_bytes(64, 'o');
  for (const auto& call : FileCalls) {
    for (const AudioFormat format :
         {AudioFormat::Wav, AudioFormat::Flac, AudioFormat::Vorbis, AudioFormat::Aiff}) {
      SCOPED_TRACE(std::string(call.name) + " " + std::string(AudioFormatName(format)));
      if (!Writes(format)) continue;
      TempDir work;
      for (const rlim_t limit : {rlim_t{0}, rlim_t{4096}}) {
        EXPECT_EQ(UnderFileSizeLimit(limit, [&] { return call.call(TypicalScore, work / "new", format); }),
                  EFBIG);
        EXPECT_FALSE(fs::exists(work / "new"));
      }
      e2e::WriteFile(work / "older", older_bytes);
      EXPECT_EQ(UnderFileSizeLimit(0, [&] { return call.call(TypicalScore, work / "older", format); }),
                EFBIG);
      EXPECT_EQ(e2e::ReadFile(work / "older"), older_bytes);
      EXPECT_EQ(call.call(TypicalScore, "/dev/full", format), ENOSPC);
    }
  }
}

// In a sticky directory that everybody may write to, a link that belongs to
// neither this user nor the directory's owner is not followed (EACCES), and
// what it leads to is left alone.
TEST(FormatTest, ALinkOfAnotherUserInASharedDirectoryIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the link and the directory other owners";
  const AudioFormat format = Writes(AudioFormat::Flac) ? AudioFormat::Flac : AudioFormat::Wav;
  constexpr uid_t DirectoryOwner = 4321;
  constexpr uid_t AnotherUser = 1234;
  TempDir shared;
  TempDir elsewhere;
  fs::permissions(shared.path(), fs::perms(01777));
  ASSERT_EQ(::chown(shared.path().c_str(), DirectoryOwner, DirectoryOwner), 0);
  const fs::path victim = elsewhere / "victim";
  const fs::path link = shared / "out.flac";
  fs::create_symlink(victim, link);
  for (const auto& call : FileCalls) {
    SCOPED_TRACE(call.name);
    for (const bool victim_exists : {false, true}) {
      if (victim_exists) e2e::WriteFile(victim, "somebody else's bytes");
      ASSERT_EQ(::lchown(link.c_str(), AnotherUser, AnotherUser), 0);
      EXPECT_EQ(call.call(TypicalScore, link, format), EACCES);
      EXPECT_EQ(fs::exists(victim), victim_exists);
      if (victim_exists) {
        EXPECT_EQ(e2e::ReadFile(victim), "somebody else's bytes");
      }
      fs::remove(victim);
      // The directory owner's link is followed.
      ASSERT_EQ(::lchown(link.c_str(), DirectoryOwner, DirectoryOwner), 0);
      EXPECT_EQ(call.call(TypicalScore, link, format), 0);
      EXPECT_TRUE(fs::exists(victim));
      fs::remove(victim);
    }
  }
}

// The names are the program's --format names, both ways, in both
// interfaces; a number or name that is no format is refused.
TEST(FormatTest, FormatsGoByTheProgramsNamesAndStableNumbers) {
  const struct {
    const char* name;
    AudioFormat format;
    int number;
  } names[] = {{"wav", AudioFormat::Wav, TONERENDER_FORMAT_WAV},
               {"flac", AudioFormat::Flac, TONERENDER_FORMAT_FLAC},
               {"ogg", AudioFormat::Vorbis, TONERENDER_FORMAT_OGG},
               {"opus", AudioFormat::Opus, TONERENDER_FORMAT_OPUS},
               {"mp3", AudioFormat::Mp3, TONERENDER_FORMAT_MP3},
               {"aiff", AudioFormat::Aiff, TONERENDER_FORMAT_AIFF}};
  for (const auto& entry : names) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(AudioFormatNamed(entry.name), entry.format);
    EXPECT_EQ(AudioFormatName(entry.format), entry.name);
    int number = -1;
    EXPECT_EQ(tonerender_format_named(entry.name, std::strlen(entry.name), &number), 0);
    EXPECT_EQ(number, entry.number);
    ASSERT_NE(tonerender_format_name(entry.number), nullptr);
    EXPECT_STREQ(tonerender_format_name(entry.number), entry.name);
    // Every encoding library is installed where the tests run.
    EXPECT_EQ(tonerender_format_unavailable(entry.number) == nullptr, Writes(entry.format));
    EXPECT_EQ(AudioFormatUnavailable(entry.format).empty(), Writes(entry.format));
  }
  for (const char* other : {"FLAC", "vorbis", "aif", "flac ", ""}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(AudioFormatNamed(other), std::nullopt);
    int number = -1;
    EXPECT_EQ(tonerender_format_named(other, std::strlen(other), &number), EINVAL);
    EXPECT_EQ(number, -1);
  }
  // A name is its bytes, not up to a NUL.
  int number = -1;
  EXPECT_EQ(tonerender_format_named("flac\0x", 6, &number), EINVAL);
  EXPECT_EQ(tonerender_format_named(nullptr, 0, &number), EINVAL);

  TempDir work;
  for (const int bad : {-1, 6, 255}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(tonerender_format_name(bad), nullptr);
    EXPECT_EQ(tonerender_format_unavailable(bad), nullptr);
    unsigned char* bytes = nullptr;
    std::size_t size = 7;
    EXPECT_EQ(tonerender_render_format("C2", 2, bad, &bytes, &size), EINVAL);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(tonerender_render_format_to("C2", 2, bad, &AppendTo, nullptr), EINVAL);
    EXPECT_EQ(tonerender_render_format_file("C2", 2, (work / "bad").c_str(), bad), EINVAL);
    EXPECT_FALSE(fs::exists(work / "bad"));
  }
  EXPECT_EQ(tonerender_render_format_to("C2", 2, TONERENDER_FORMAT_WAV, nullptr, nullptr), EINVAL);
  EXPECT_EQ(tonerender_render_format_file("C2", 2, nullptr, TONERENDER_FORMAT_WAV), EINVAL);
  try {
    static_cast<void>(RenderFormat("C2", static_cast<AudioFormat>(6)));
    ADD_FAILURE() << "no exception";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::invalid_argument);
  }
}

// With libFLAC unloadable (its file read as empty in a mount namespace of
// the writer's own), FLAC is refused every way, before anything is rendered
// or a file made: ELIBACC, with the one line that names the library. WAV is
// written all the same: nothing loads libFLAC before a FLAC render.
TEST(FormatTest, AnEncodingLibraryThatCannotBeLoadedIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to bind over the library in a mount namespace";
  if (!EncodersBuilt) GTEST_SKIP() << "this build writes no FLAC";
  const std::string flac = e2e::LoadedFileOf("libFLAC.so.12");
  ASSERT_FALSE(flac.empty()) << "libFLAC.so.12 is not installed here";
  TempDir work;
  e2e::WriteFile(work / "tune.txt", TypicalScore);
  const auto write = [&](const char* interface, const char* way, const char* format, const char* output) {
    return e2e::Spawn(e2e::Launch{.program = TONERENDER_FORMAT_WRITER,
                                  .cwd = work.path(),
                                  .args = {interface, way, format, "tune.txt", output},
                                  .covered_files = {flac}});
  };
  for (const char* interface : {"cpp", "c"}) {
    for (const char* way : {"memory", "callback", "file"}) {
      SCOPED_TRACE(std::string(interface) + " " + way);
      fs::remove(work / "out.flac");  // the writer makes it itself for memory and the callback
      const e2e::Outcome outcome = write(interface, way, "flac", "out.flac");
      if (outcome.exited && outcome.status == 127 && outcome.err.starts_with("mount namespace")) {
        GTEST_SKIP() << outcome.err;
      }
      EXPECT_TRUE(outcome.exited) << outcome;
      EXPECT_EQ(outcome.status, 1) << outcome;
      EXPECT_TRUE(outcome.err.starts_with("format_writer: libFLAC.so.12 cannot be loaded: ")) << outcome;
      EXPECT_TRUE(outcome.err.ends_with(": " + std::string(std::strerror(ELIBACC)) + "\n")) << outcome;
      if (std::string_view(way) == "file") {
        EXPECT_FALSE(fs::exists(work / "out.flac"));
      }
      EXPECT_TRUE(e2e::Succeeded(write(interface, way, "wav", "out.wav")));
      const Bytes wav = RenderWav(TypicalScore);
      EXPECT_EQ(e2e::ReadFile(work / "out.wav"), std::string(wav.begin(), wav.end()));
    }
  }
}

// A build that does not write the encoded formats refuses each of them
// every way, before anything is rendered or a file made: ENOTSUP, and the
// refusal says so. WAV is written all the same (the tests above). Only such
// a build has the case: elsewhere it would be one more skip.
#if !TONERENDER_ENCODERS_BUILT
TEST(FormatTest, NotWrittenByThisBuild) {
  TempDir work;
  for (const AudioFormat format : Formats) {
    if (format == AudioFormat::Wav) continue;
    SCOPED_TRACE(AudioFormatName(format));
    const int number = static_cast<int>(format);
    ASSERT_NE(tonerender_format_unavailable(number), nullptr);
    EXPECT_NE(std::string(tonerender_format_unavailable(number)).find("not written by this build"),
              std::string::npos);
    unsigned char* bytes = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(tonerender_render_format("C2", 2, number, &bytes, &size), ENOTSUP);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(tonerender_render_format_to("C2", 2, number, &AppendTo, nullptr), ENOTSUP);
    EXPECT_EQ(tonerender_render_format_file("C2", 2, (work / "out").c_str(), number), ENOTSUP);
    try {
      RenderFormatFile("C2", (work / "out").string(), format);
      ADD_FAILURE() << "no exception";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code(), std::errc::not_supported);
    }
    EXPECT_FALSE(fs::exists(work / "out"));
  }
}
#endif

}  // namespace
}  // namespace tonerender::library_test
