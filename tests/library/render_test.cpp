// RenderWav, RenderSamples and WavSize against the file the program writes,
// the progress they report, and calls on several threads at once.

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "library/library_fixture.h"
#include "support/wav_bytes.h"
#include "tonerender/tonerender.h"

namespace tonerender::library_test {
namespace {

using wav_bytes::BytesOfSamples;

TEST(RenderTest, EveryRenderingEqualsTheProgramsFile) {
  for (const ScoreCase& score : ScoreCases()) {
    SCOPED_TRACE(score.name);
    const std::vector<std::uint8_t> expected = ProgramWav(score.score);
    ASSERT_GE(expected.size(), 44u);
    EXPECT_EQ(RenderWav(score.score), expected);
    EXPECT_EQ(BytesOfSamples(RenderSamples(score.score)),
              std::vector<std::uint8_t>(expected.begin() + 44, expected.end()));
    EXPECT_EQ(WavSize(score.score), expected.size());
    EXPECT_EQ(RenderWav(score.score, [](std::uint64_t, std::uint64_t) {}), expected);
  }
}

struct ProgressCall {
  std::uint64_t done;
  std::uint64_t total;
  std::thread::id thread;
};

std::vector<ProgressCall> ProgressOf(std::string_view score, std::vector<std::uint8_t>& wav) {
  std::vector<ProgressCall> calls;
  wav = RenderWav(score, [&](std::uint64_t done, std::uint64_t total) {
    calls.push_back({done, total, std::this_thread::get_id()});
  });
  return calls;
}

TEST(RenderTest, ProgressRisesToItsTotalOnTheCallingThread) {
  // Five whole notes of 4 s at two durations: about 2 MB of samples and
  // several tones, so that there are several steps to report. One note of
  // 4 s alone comes a stretch at a time, each counted as rendered.
  const std::vector<std::string_view> scores = {"L1,C0,D0,E0,F0,L2,G0,A0,G0", "T3,L4,A2", "A2", "", "X,Y"};
  for (const std::string_view score : scores) {
    SCOPED_TRACE(score);
    std::vector<std::uint8_t> wav;
    const std::vector<ProgressCall> calls = ProgressOf(score, wav);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(wav, RenderWav(score));
    const std::uint64_t total = calls.front().total;
    EXPECT_GE(total, wav.size());
    std::uint64_t last = 0;
    for (const ProgressCall& call : calls) {
      EXPECT_EQ(call.total, total);
      EXPECT_GT(call.done, last);
      EXPECT_EQ(call.thread, std::this_thread::get_id());
      last = call.done;
    }
    EXPECT_EQ(calls.back().done, total);
  }
  std::vector<std::uint8_t> wav;
  EXPECT_GE(ProgressOf(scores.front(), wav).size(), 3u);
}

TEST(RenderTest, AnExceptionFromProgressLeavesRenderWav) {
  struct Stop {};
  EXPECT_THROW(RenderWav("L1,C0,D0", [](std::uint64_t, std::uint64_t) { throw Stop{}; }), Stop);
}

TEST(RenderTest, CallsOnSeveralThreadsAtOnceGiveWhatEachGivesAlone) {
  // Two scores of different tones, durations and tempi, each long enough for
  // the tone cache to share its work out over threads of its own as well:
  // seventeen whole notes of 4 seconds make two groups of that duration.
  const std::string whole_notes = "T1,L1,C0,Cs0,D0,Ds0,E0,F0,Fs0,G0,Gs0,A0,As0,B0,C1,Cs1,D1,Ds1,E1,";
  const std::string first = whole_notes + "T1,L2,C1,E1,G1,C2,L8,E2,G2,C3,E3,G3,C4";
  const std::string second = whole_notes + "T2,L1,A0,B0,Cs1,L16,D1,E1,Fs1,Gs1,A1,P,L4,A2";
  const std::vector<std::uint8_t> first_alone = RenderWav(first);
  const std::vector<std::uint8_t> second_alone = RenderWav(second);
  ASSERT_NE(first_alone, second_alone);
  for (int round = 0; round < 4; ++round) {
    std::vector<std::uint8_t> first_together;
    std::vector<std::uint8_t> second_together;
    std::vector<std::int16_t> samples_together;
    {
      std::jthread a([&] { first_together = RenderWav(first); });
      std::jthread b([&] { second_together = RenderWav(second); });
      std::jthread c([&] { samples_together = RenderSamples(second); });
    }
    EXPECT_EQ(first_together, first_alone);
    EXPECT_EQ(second_together, second_alone);
    EXPECT_EQ(BytesOfSamples(samples_together),
              std::vector<std::uint8_t>(second_alone.begin() + 44, second_alone.end()));
  }
}

TEST(RenderTest, SizeOfAFilePastFourGibibytesIsWorkedOutWithoutRendering) {
  // 12200 whole notes of 176401 samples: 4 304 184 444 bytes.
  std::string score = "T1,L1";
  for (int i = 0; i < 12200; ++i) score += ",C0";
  EXPECT_EQ(WavSize(score), 44 + std::uint64_t{2} * 176401 * 12200);
}

// WavSize decodes the line a piece of 4096 bytes at a time: a field, a
// character of several bytes, a comma or the end of decoding on either side
// of a piece's end must count as in the whole line that the render plans.
TEST(RenderTest, SizeAgreesWithTheRenderWhereverThePiecesOfTheLineEnd) {
  const struct {
    const char* name;
    std::string_view after_padding;
  } cases[] = {
      {"note_name", "A2,T3,L8,Cs4,L16,A2"},
      {"two_byte_character", "\xC3\xA9,T3,L8,A2"},
      {"four_byte_character", "\xF0\x9F\x8E\xB5,T3,L8,A2"},
      {"comma_then_note", ",T3,L4,A2,B2"},
      {"long_field_starting_with_a_note", "A2A2A2,T2,L4,C2"},
      {"malformed_byte_stops_decoding", "T3,L8,A2\xFF,A2,A2"},
      {"opener_at_the_end", "T3,L8,A2,\xE2\x82"},
  };
  for (const auto& c : cases) {
    // Padding fields of one unit each ("q" means nothing) that put the case's
    // text 3 bytes before, on and 3 bytes after the end of the first piece
    // and of the second.
    for (const std::size_t piece_end : {std::size_t{4096}, std::size_t{8192}}) {
      for (std::size_t at = piece_end - 3; at <= piece_end + 3; ++at) {
        SCOPED_TRACE(std::string(c.name) + " at byte " + std::to_string(at));
        std::string score(at, 'q');
        for (std::size_t i = 1; i < at; i += 2) score[i] = ',';
        score.back() = ',';
        score += c.after_padding;
        EXPECT_EQ(WavSize(score), RenderWav(score).size());
      }
    }
  }
}

// The size of a long score takes no memory that grows with it: 64 MB of score,
// decoded whole, would take 128 MB more as UTF-16.
TEST(RenderTest, SizeOfALongScoreFitsInLittleMemory) {
  if (e2e::BuiltWithAddressSanitizer || e2e::BuiltWithThreadSanitizer)
    GTEST_SKIP() << "the sanitizers need more address space than the limit";
  const std::uint64_t per_note = WavSize("T3,L16,A2") - WavSize("T3,L16");
  std::string score = "T3,L16";
  const std::size_t notes = (std::size_t{64} << 20) / 5;
  score.reserve(score.size() + 5 * notes);
  for (std::size_t i = 0; i < notes; ++i) score += ",A2,q";
  const std::uint64_t expected = 44 + notes * per_note;
  EXPECT_EQ(InLimitedChild(std::uint64_t{16} << 20,
                           [&] {
                             try {
                               return WavSize(score) == expected ? 0 : 1;
                             } catch (const std::bad_alloc&) {
                               return 2;
                             }
                           }),
            0)
      << "1: a wrong size, 2: out of memory";
}

TEST(RenderTest, OutOfMemoryIsBadAlloc) {
  if (e2e::BuiltWithAddressSanitizer || e2e::BuiltWithThreadSanitizer)
    GTEST_SKIP() << "the sanitizers need more address space than the limit";
  // 2000 whole notes: about 700 MB of samples under a limit of 256 MiB more.
  std::string score = "L1";
  for (int i = 0; i < 2000; ++i) score += ",C0";
  const auto outcome = [&](auto render) {
    return InLimitedChild(std::uint64_t{256} << 20, [&] {
      try {
        render();
        return 1;
      } catch (const std::bad_alloc&) {
        return 0;
      }
    });
  };
  EXPECT_EQ(outcome([&] { return RenderWav(score); }), 0);
  EXPECT_EQ(outcome([&] { return RenderSamples(score); }), 0);
  EXPECT_EQ(outcome([&] { return RenderWav(score, [](std::uint64_t, std::uint64_t) {}); }), 0);
  // The same limit leaves room for a short score.
  EXPECT_EQ(
      InLimitedChild(std::uint64_t{256} << 20, [] { return RenderWav("L1,C0").size() == 352846 ? 0 : 1; }),
      0);
}

}  // namespace
}  // namespace tonerender::library_test
