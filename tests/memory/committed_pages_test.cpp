// Pages made present before they are needed: exactly the pages that hold the
// range, however it lies across page boundaries, and none around them.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "memory/committed_pages.h"

namespace tonerender {
namespace {

// A fresh private mapping of `pages` pages, none of them present yet.
class FreshMapping {
 public:
  explicit FreshMapping(std::size_t pages) : size_(pages * PageSize()) {
    void* base = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = base == MAP_FAILED ? nullptr : static_cast<unsigned char*>(base);
  }
  FreshMapping(const FreshMapping&) = delete;
  FreshMapping& operator=(const FreshMapping&) = delete;
  ~FreshMapping() {
    if (base_ != nullptr) ::munmap(base_, size_);
  }
  static std::size_t PageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }
  unsigned char* base() const { return base_; }

  // "x" for each present page, "." for each other one.
  std::string Present() const {
    std::vector<unsigned char> flags(size_ / PageSize());
    if (::mincore(base_, size_, flags.data()) != 0) return "mincore failed";
    std::string present;
    for (const unsigned char flag : flags) present += (flag & 1) != 0 ? 'x' : '.';
    return present;
  }

 private:
  std::size_t size_;
  unsigned char* base_ = nullptr;
};

TEST(CommittedPagesTest, ExactlyThePagesOfTheRangeBecomePresent) {
  const std::size_t page = FreshMapping::PageSize();
  const struct {
    const char* name;
    std::size_t offset;
    std::size_t bytes;
    const char* present;  // of 8 pages
  } cases[] = {
      {"whole pages", 2 * page, 3 * page, "..xxx..."},
      {"from inside a page to inside another", 2 * page + 100, 3 * page, "..xxxx.."},
      {"one byte", 5 * page - 1, 1, "....x..."},
      {"two bytes across a boundary", 5 * page - 1, 2, "....xx.."},
      {"nothing", 3 * page, 0, "........"},
  };
  for (const auto& c : cases) {
    for (const bool touch : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (touch ? ", touched" : ", committed"));
      FreshMapping mapping(8);
      ASSERT_NE(mapping.base(), nullptr);
      ASSERT_EQ(mapping.Present(), "........");
      if (touch) {
        TouchPages(mapping.base() + c.offset, c.bytes);
      } else {
        CommitPages(mapping.base() + c.offset, c.bytes);
      }
      EXPECT_EQ(mapping.Present(), c.present);
    }
  }
}

// A commit may come after some of the range has been written: what is there
// stays, the first byte of a page included.
TEST(CommittedPagesTest, BytesWrittenBeforeTheCommitStay) {
  const std::size_t page = FreshMapping::PageSize();
  for (const bool touch : {false, true}) {
    SCOPED_TRACE(touch ? "touched" : "committed");
    FreshMapping mapping(4);
    ASSERT_NE(mapping.base(), nullptr);
    mapping.base()[page] = 0x5a;
    mapping.base()[page + 1] = 0xa5;
    if (touch) {
      TouchPages(mapping.base(), 4 * page);
    } else {
      CommitPages(mapping.base(), 4 * page);
    }
    EXPECT_EQ(mapping.Present(), "xxxx");
    EXPECT_EQ(mapping.base()[page], 0x5a);
    EXPECT_EQ(mapping.base()[page + 1], 0xa5);
    EXPECT_EQ(mapping.base()[0], 0);
  }
}

}  // namespace
}  // namespace tonerender
