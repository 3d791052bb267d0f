// One range committed by several threads: every page of it exactly once,
// however the range divides into slices, and a slice without memory reported
// by Finish on the thread that calls it, whichever thread met it.

#include "memory/sliced_commit.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tonerender {
namespace {

std::size_t PageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

// A fresh private mapping, none of its pages present yet.
class FreshMapping {
 public:
  explicit FreshMapping(std::size_t pages) : size_(pages * PageSize()) {
    void* base = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = base == MAP_FAILED ? nullptr : static_cast<std::byte*>(base);
  }
  FreshMapping(const FreshMapping&) = delete;
  FreshMapping& operator=(const FreshMapping&) = delete;
  ~FreshMapping() {
    if (base_ != nullptr) ::munmap(base_, size_);
  }
  std::span<std::byte> bytes() const { return {base_, base_ == nullptr ? 0 : size_}; }

  // The pages not present, counted by mincore.
  std::size_t AbsentPages() const {
    std::vector<unsigned char> flags(size_ / PageSize());
    if (::mincore(base_, size_, flags.data()) != 0) return flags.size() + 1;
    return static_cast<std::size_t>(
        std::count_if(flags.begin(), flags.end(), [](unsigned char f) { return (f & 1) == 0; }));
  }

 private:
  std::size_t size_;
  std::byte* base_ = nullptr;
};

// The slices committed, by their start and length, and the one start (if
// any) that finds no memory. A CommitFn is a plain function: the record is
// shared, and reset by each test.
struct CommitRecord {
  std::mutex mutex;
  std::vector<std::pair<std::byte*, std::size_t>> slices;
  std::byte* no_memory_at = nullptr;
};
CommitRecord record;

void RecordAndCommit(void* data, std::size_t bytes) {
  auto* const start = static_cast<std::byte*>(data);
  {
    const std::lock_guard<std::mutex> lock(record.mutex);
    record.slices.emplace_back(start, bytes);
    if (start == record.no_memory_at) throw std::bad_alloc();
  }
  CommitPages(data, bytes);
}

void ResetRecord(std::byte* no_memory_at = nullptr) {
  const std::lock_guard<std::mutex> lock(record.mutex);
  record.slices.clear();
  record.no_memory_at = no_memory_at;
}

// The slices recorded, in order of their starts, as offsets into `range`.
std::vector<std::pair<std::size_t, std::size_t>> SlicesOf(std::span<std::byte> range) {
  const std::lock_guard<std::mutex> lock(record.mutex);
  std::vector<std::pair<std::size_t, std::size_t>> slices;
  for (const auto& [start, bytes] : record.slices) {
    slices.emplace_back(static_cast<std::size_t>(start - range.data()), bytes);
  }
  std::sort(slices.begin(), slices.end());
  return slices;
}

TEST(SlicedCommitTest, EveryPageIsCommittedOnceByWhicheverThreadsTakePart) {
  const std::size_t page = PageSize();
  const struct {
    const char* name;
    std::size_t pages;
    std::size_t slice_pages;
    std::vector<std::pair<std::size_t, std::size_t>> slices;  // in pages: start, length
  } cases[] = {
      {"nothing", 0, 2, {}},
      {"less than a slice", 1, 2, {{0, 1}}},
      {"one slice exactly", 2, 2, {{0, 2}}},
      {"a short last slice", 7, 3, {{0, 3}, {3, 3}, {6, 1}}},
      {"many slices", 40, 1, {}},  // filled in below: one a page
  };
  for (const auto& c : cases) {
    for (const unsigned others : {0u, 1u, 5u}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(others) + " other threads");
      FreshMapping mapping(std::max<std::size_t>(c.pages, 1));
      const std::span<std::byte> range = mapping.bytes().first(c.pages * page);
      ResetRecord();
      SlicedCommit commit(range, c.slice_pages * page, RecordAndCommit);
      std::vector<int> completed(others, -1);
      {
        std::vector<std::jthread> threads;
        for (unsigned t = 0; t < others; ++t) {
          threads.emplace_back([&commit, &completed, t] { completed[t] = commit.Complete() ? 1 : 0; });
        }
        EXPECT_NO_THROW(commit.Finish());
        // Finish has returned: every page is there, whatever the others do
        // now (and the one page of an empty range's mapping is not).
        EXPECT_EQ(mapping.AbsentPages(), c.pages == 0 ? 1u : 0u);
      }
      EXPECT_EQ(completed, std::vector<int>(others, 1));

      std::vector<std::pair<std::size_t, std::size_t>> expected;
      if (c.slices.empty()) {
        for (std::size_t p = 0; p < c.pages; p += c.slice_pages) expected.emplace_back(p * page, page);
      } else {
        for (const auto& [start, length] : c.slices) expected.emplace_back(start * page, length * page);
      }
      EXPECT_EQ(SlicesOf(range), expected);
    }
  }
}

TEST(SlicedCommitTest, NoMemoryOnAnotherThreadIsBadAllocOnTheOneThatFinishes) {
  const std::size_t page = PageSize();
  FreshMapping mapping(6);
  const std::span<std::byte> range = mapping.bytes();
  // The second of three slices finds no memory.
  ResetRecord(range.data() + 2 * page);
  SlicedCommit commit(range, 2 * page, RecordAndCommit);
  bool helper_completed = true;
  // The other thread claims every slice before this one asks: the failure is
  // certainly its own.
  std::jthread([&] { helper_completed = commit.Complete(); }).join();
  EXPECT_FALSE(helper_completed);
  EXPECT_THROW(commit.Finish(), std::bad_alloc);
  // The slice claimed after the failure is left as it was.
  EXPECT_EQ(SlicesOf(range),
            (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2 * page}, {2 * page, 2 * page}}));
}

TEST(SlicedCommitTest, NoMemoryEndsTheWaitOfEveryThread) {
  const std::size_t page = PageSize();
  FreshMapping mapping(32);
  const std::span<std::byte> range = mapping.bytes();
  for (const std::size_t failing : {std::size_t{0}, std::size_t{17}, std::size_t{31}}) {
    SCOPED_TRACE("slice " + std::to_string(failing) + " fails");
    ResetRecord(range.data() + failing * page);
    SlicedCommit commit(range, page, RecordAndCommit);
    std::vector<int> completed(4, -1);
    {
      std::vector<std::jthread> threads;
      for (std::size_t t = 0; t < completed.size(); ++t) {
        threads.emplace_back([&commit, &completed, t] { completed[t] = commit.Complete() ? 1 : 0; });
      }
      EXPECT_THROW(commit.Finish(), std::bad_alloc);
    }
    EXPECT_EQ(completed, std::vector<int>(4, 0));
  }
}

}  // namespace
}  // namespace tonerender
