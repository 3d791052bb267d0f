// The C interface: the same renderings as the C++ one, buffers to free, the
// token effects in one block, progress with its context, and ENOMEM with the
// outputs left alone.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "library/library_fixture.h"
#include "tonerender/tonerender.h"
#include "tonerender/tonerender_c.h"

namespace tonerender::library_test {
namespace {

std::vector<std::uint8_t> CWav(std::string_view score) {
  unsigned char* wav = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(tonerender_render_wav(score.data(), score.size(), &wav, &size), 0);
  EXPECT_NE(wav, nullptr);
  std::vector<std::uint8_t> bytes(wav, wav + size);
  tonerender_free(wav);
  return bytes;
}

// RenderWav is held to the program's file (render_test.cpp); the C interface
// is held to RenderWav.
TEST(CInterfaceTest, RenderingsEqualRenderWav) {
  for (const ScoreCase& score : ScoreCases()) {
    SCOPED_TRACE(score.name);
    const std::vector<std::uint8_t> expected = RenderWav(score.score);
    EXPECT_EQ(CWav(score.score), expected);

    std::int16_t* samples = nullptr;
    std::size_t count = 99;
    ASSERT_EQ(tonerender_render_samples(score.score.data(), score.score.size(), &samples, &count), 0);
    ASSERT_NE(samples, nullptr);  // to be freed even when there is no sample
    ASSERT_EQ(2 * count + 44, expected.size());
    EXPECT_EQ(std::memcmp(samples, expected.data() + 44, 2 * count), 0);
    tonerender_free(samples);

    std::uint64_t size = 0;
    EXPECT_EQ(tonerender_wav_size(score.score.data(), score.score.size(), &size), 0);
    EXPECT_EQ(size, expected.size());
  }
  // A null score of size 0 is the empty score.
  unsigned char* wav = nullptr;
  std::size_t size = 0;
  ASSERT_EQ(tonerender_render_wav(nullptr, 0, &wav, &size), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(wav, wav + size), RenderWav(""));
  tonerender_free(wav);
  tonerender_free(nullptr);
}

TEST(CInterfaceTest, TokenEffectsComeInOneBlockLikeExplainScore) {
  const std::string_view score = "T3,L8,\xC3\xA9,,C2,T,E2,e2\nG2";
  const std::vector<TokenEffect> expected = ExplainScore(score);
  tonerender_token_effect* effects = nullptr;
  std::size_t count = 0;
  ASSERT_EQ(tonerender_explain_score(score.data(), score.size(), &effects, &count), 0);
  ASSERT_EQ(count, expected.size());
  const auto* block = reinterpret_cast<const char*>(effects);
  const char* block_end = block + count * sizeof(tonerender_token_effect);
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    const tonerender_token_effect& effect = effects[i];
    EXPECT_EQ(std::string(effect.token, effect.token_size), expected[i].token);
    EXPECT_EQ(std::string(effect.suggestion, effect.suggestion_size), expected[i].suggestion);
    // The texts follow the entries, in order, inside the same block: each
    // token, then its suggestion.
    EXPECT_EQ(effect.token, block_end);
    block_end += effect.token_size;
    EXPECT_EQ(effect.suggestion, block_end);
    block_end += effect.suggestion_size;
    EXPECT_EQ(effect.kind, static_cast<int>(expected[i].kind));
    EXPECT_EQ(effect.duration, expected[i].duration);
    EXPECT_EQ(effect.frequency, expected[i].frequency);
    EXPECT_EQ(effect.first_sample, expected[i].first_sample);
    EXPECT_EQ(effect.sample_count, expected[i].sample_count);
    EXPECT_EQ(effect.whole_note, expected[i].whole_note);
    EXPECT_EQ(effect.reason, static_cast<int>(expected[i].reason));
    EXPECT_EQ(effect.zeroed_by, expected[i].zeroed_by);
  }
  EXPECT_EQ(effects[4].kind, TONERENDER_TOKEN_NOTE);
  EXPECT_EQ(effects[5].kind, TONERENDER_TOKEN_ZERO_DURATION);
  EXPECT_EQ(effects[5].reason, TONERENDER_REASON_TEMPO_PIECE);
  EXPECT_EQ(effects[6].zeroed_by, 5u);
  EXPECT_EQ(effects[7].reason, TONERENDER_REASON_WRONG_CASE);
  EXPECT_EQ(std::string(effects[7].suggestion, effects[7].suggestion_size), "E2");
  EXPECT_EQ(effects[4].zeroed_by, TONERENDER_NO_FIELD);
  tonerender_free(effects);
}

TEST(CInterfaceTest, ReasonWordsAreTheLibrarysAndEndWithNul) {
  for (int code = 0; code <= static_cast<int>(LastExplainReason); ++code) {
    const auto reason = static_cast<ExplainReason>(code);
    ASSERT_NE(tonerender_reason_text(code), nullptr);
    ASSERT_NE(tonerender_reason_name(code), nullptr);
    EXPECT_EQ(std::string_view(tonerender_reason_text(code)), ReasonText(reason));
    EXPECT_EQ(std::string_view(tonerender_reason_name(code)), ReasonName(reason));
  }
  EXPECT_STREQ(tonerender_reason_name(TONERENDER_REASON_SILENT_NOTE), "silent-note");
  EXPECT_EQ(tonerender_reason_text(-1), nullptr);
  EXPECT_EQ(tonerender_reason_name(static_cast<int>(LastExplainReason) + 1), nullptr);
}

struct Reports {
  std::vector<std::uint64_t> done;
  std::uint64_t total = 0;
  bool other_thread = false;
  std::thread::id caller = std::this_thread::get_id();
};

void Record(void* context, std::uint64_t done, std::uint64_t total) {
  auto& reports = *static_cast<Reports*>(context);
  reports.done.push_back(done);
  reports.total = total;
  reports.other_thread = reports.other_thread || std::this_thread::get_id() != reports.caller;
}

TEST(CInterfaceTest, ProgressReachesItsContextAndANullOneIsAllowed) {
  const std::string_view score = "L1,C0,D0,E0,F0";
  Reports reports;
  unsigned char* wav = nullptr;
  std::size_t size = 0;
  ASSERT_EQ(tonerender_render_wav_progress(score.data(), score.size(), &wav, &size, Record, &reports), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(wav, wav + size), RenderWav(score));
  tonerender_free(wav);
  ASSERT_GE(reports.done.size(), 2u);
  EXPECT_TRUE(std::is_sorted(reports.done.begin(), reports.done.end()));
  EXPECT_EQ(reports.done.back(), reports.total);
  EXPECT_FALSE(reports.other_thread);

  ASSERT_EQ(tonerender_render_wav_progress(score.data(), score.size(), &wav, &size, nullptr, nullptr), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(wav, wav + size), RenderWav(score));
  tonerender_free(wav);
}

TEST(CInterfaceTest, OutOfMemoryIsEnomemWithTheOutputsLeftAlone) {
  if (e2e::BuiltWithAddressSanitizer || e2e::BuiltWithThreadSanitizer)
    GTEST_SKIP() << "the sanitizers need more address space than the limit";
  std::string score = "L1";
  for (int i = 0; i < 2000; ++i) score += ",C0";  // about 700 MB of samples
  const std::uint64_t headroom = std::uint64_t{256} << 20;
  auto* const untouched = reinterpret_cast<unsigned char*>(&score);
  EXPECT_EQ(InLimitedChild(headroom,
                           [&] {
                             unsigned char* wav = untouched;
                             std::size_t size = 7;
                             const int status =
                                 tonerender_render_wav(score.data(), score.size(), &wav, &size);
                             return status == ENOMEM && wav == untouched && size == 7 ? 0 : 1;
                           }),
            0);
  EXPECT_EQ(InLimitedChild(headroom,
                           [&] {
                             auto* samples = reinterpret_cast<std::int16_t*>(untouched);
                             std::size_t count = 7;
                             const int status =
                                 tonerender_render_samples(score.data(), score.size(), &samples, &count);
                             return status == ENOMEM &&
                                            samples == reinterpret_cast<std::int16_t*>(untouched) &&
                                            count == 7
                                        ? 0
                                        : 1;
                           }),
            0);
  // Nine million fields explained take more than the limit in entries alone.
  EXPECT_EQ(InLimitedChild(headroom,
                           [&] {
                             const std::string many(9'000'000, ',');
                             tonerender_token_effect* effects = nullptr;
                             std::size_t count = 7;
                             const int status =
                                 tonerender_explain_score(many.data(), many.size(), &effects, &count);
                             return status == ENOMEM && effects == nullptr && count == 7 ? 0 : 1;
                           }),
            0);
}

}  // namespace
}  // namespace tonerender::library_test
