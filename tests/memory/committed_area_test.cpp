// One committed area for many arrays: each array where the vector kernels
// want it, none overlapping another, every page present before the first
// write, and no memory for it reported as std::bad_alloc.

#include "memory/committed_area.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tonerender {
namespace {

std::size_t PageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

// The pages of [data, data + bytes) that are not present, counted by mincore.
std::size_t AbsentPages(const void* data, std::size_t bytes) {
  const std::size_t page = PageSize();
  const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
  const std::size_t length =
      (reinterpret_cast<std::uintptr_t>(data) + bytes + page - 1) / page * page - begin;
  std::vector<unsigned char> flags(length / page);
  if (::mincore(reinterpret_cast<void*>(begin), length, flags.data()) != 0) return flags.size() + 1;
  std::size_t absent = 0;
  for (const unsigned char flag : flags) absent += (flag & 1) == 0 ? 1 : 0;
  return absent;
}

bool Aligned(const void* data, std::size_t alignment) {
  return reinterpret_cast<std::uintptr_t>(data) % alignment == 0;
}

// The arrays of one area: samples and envelope factors, as a tone cache
// lays them out, from one element to past a huge page.
struct Layout {
  const char* name;
  std::vector<std::size_t> samples;  // std::int16_t arrays
  std::vector<std::size_t> factors;  // double arrays, after the samples
};

TEST(CommittedAreaTest, ArraysAreAlignedApartAndCommitted) {
  const Layout layouts[] = {
      {"one sample", {1}, {}},
      {"odd lengths", {1, 3, 31, 33, 44101}, {1, 7, 44101}},
      {"a cache line exactly", {32, 32}, {8}},
      {"past a huge page", {176401, 176401, 176401}, {176401}},
      {"many pages", {1 << 20, 5}, {1 << 19, 1}},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    AreaSize size;
    for (const std::size_t count : layout.samples) size.Add<std::int16_t>(count);
    for (const std::size_t count : layout.factors) size.Add<double>(count);
    CommittedArea area(size.bytes());
    ASSERT_EQ(area.size(), size.bytes());

    std::vector<std::span<std::int16_t>> samples;
    std::vector<std::span<double>> factors;
    for (const std::size_t count : layout.samples) samples.push_back(area.Take<std::int16_t>(count));
    for (const std::size_t count : layout.factors) factors.push_back(area.Take<double>(count));
    EXPECT_EQ(area.taken(), area.size());

    const auto* const first = reinterpret_cast<const std::byte*>(samples.front().data());
    EXPECT_EQ(AbsentPages(first, area.size()), 0u) << "pages left to be faulted in while rendering";
    if (area.size() >= (std::size_t{2} << 20)) {
      EXPECT_TRUE(Aligned(first, std::size_t{2} << 20)) << "a large area starts on a huge page";
    }
    // Every array filled with its own number, then read back: an overlap
    // leaves a later array's number in an earlier one.
    for (std::size_t i = 0; i < samples.size(); ++i) {
      EXPECT_TRUE(Aligned(samples[i].data(), AreaAlignment)) << "samples " << i;
      EXPECT_EQ(samples[i].size(), layout.samples[i]);
      for (std::int16_t& sample : samples[i]) sample = static_cast<std::int16_t>(i + 1);
    }
    for (std::size_t i = 0; i < factors.size(); ++i) {
      EXPECT_TRUE(Aligned(factors[i].data(), AreaAlignment)) << "factors " << i;
      EXPECT_EQ(factors[i].size(), layout.factors[i]);
      for (double& factor : factors[i]) factor = -static_cast<double>(i + 1);
    }
    for (std::size_t i = 0; i < samples.size(); ++i) {
      for (const std::int16_t sample : samples[i]) ASSERT_EQ(sample, static_cast<std::int16_t>(i + 1));
      const auto* end = reinterpret_cast<const std::byte*>(samples[i].data() + samples[i].size());
      EXPECT_LE(end, first + area.size());
    }
    for (std::size_t i = 0; i < factors.size(); ++i) {
      for (const double factor : factors[i]) ASSERT_EQ(factor, -static_cast<double>(i + 1));
      const auto* end = reinterpret_cast<const std::byte*>(factors[i].data() + factors[i].size());
      EXPECT_LE(end, first + area.size());
    }
  }
}

TEST(CommittedAreaTest, TakingMoreThanWasSizedThrows) {
  AreaSize size;
  size.Add<std::int16_t>(100);
  CommittedArea area(size.bytes());
  EXPECT_THROW(static_cast<void>(area.Take<double>(100)), std::length_error);
  EXPECT_EQ(area.Take<std::int16_t>(100).size(), 100u);
  EXPECT_THROW(static_cast<void>(area.Take<std::int16_t>(1)), std::length_error);

  CommittedArea empty(0);
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_THROW(static_cast<void>(empty.Take<double>(1)), std::length_error);
}

TEST(CommittedAreaTest, NoRoomIsBadAlloc) {
  // Larger than any address space the program runs in.
  for (const std::size_t bytes : {SIZE_MAX, SIZE_MAX / 2, std::size_t{1} << 60}) {
    SCOPED_TRACE(std::to_string(bytes) + " bytes");
    EXPECT_THROW(CommittedArea{bytes}, std::bad_alloc);
  }
}

// The tone cache takes its area by assignment into a member.
TEST(CommittedAreaTest, MovedAreaKeepsItsArraysAndGoesOnAfterThem) {
  AreaSize size;
  size.Add<double>(10);
  size.Add<double>(10);
  CommittedArea area(size.bytes());
  const std::span<double> first = area.Take<double>(10);
  first[9] = 0.5;
  CommittedArea moved;
  moved = std::move(area);
  EXPECT_EQ(area.size(), 0u);  // NOLINT(bugprone-use-after-move): a moved-from area holds nothing
  EXPECT_EQ(first[9], 0.5);
  const std::span<double> second = moved.Take<double>(10);
  EXPECT_GE(second.data(), first.data() + first.size());
  EXPECT_EQ(moved.taken(), moved.size());
}

#if defined(__SANITIZE_ADDRESS__)
// Every array of an area is reported when written past, as an allocation of
// its own would be.
TEST(CommittedAreaDeathTest, WritePastAnArrayIsReported) {
  AreaSize size;
  size.Add<std::int16_t>(32);  // a cache line exactly: no rounding to hide in
  size.Add<std::int16_t>(32);
  CommittedArea area(size.bytes());
  const std::span<std::int16_t> run = area.Take<std::int16_t>(32);
  static_cast<void>(area.Take<std::int16_t>(32));
  EXPECT_DEATH(static_cast<volatile std::int16_t*>(run.data())[run.size()] = 1, "use-after-poison");
}
#endif

}  // namespace
}  // namespace tonerender
