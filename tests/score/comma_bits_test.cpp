// The commas of a block, found by each form the program has, against the
// bytes looked at one by one.

#include "score/comma_bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tonerender {
namespace {

using Block = std::array<std::uint8_t, CommaBlockBytes>;

std::uint64_t CommaBitsOneByOne(const Block& block) {
  std::uint64_t commas = 0;
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (block[i] == ',') commas |= std::uint64_t{1} << i;
  }
  return commas;
}

Block Filled(std::uint8_t byte) {
  Block block;
  block.fill(byte);
  return block;
}

// Blocks where a carry, a byte's top bit or a word's order could put a bit
// in the wrong place: a comma at each offset alone, every byte a comma but
// one, the bytes next to a comma's value, bytes from 80 on (AC is a comma
// with its top bit set) and zeros.
std::vector<Block> Blocks() {
  std::vector<Block> blocks = {Filled(','), Filled('A'), Filled(0), Filled(0xAC), Filled(0xFF)};
  for (std::size_t i = 0; i < CommaBlockBytes; ++i) {
    for (const std::uint8_t around : {std::uint8_t{'A'}, std::uint8_t{0}, std::uint8_t{0xAC},
                                      std::uint8_t{'-'}, std::uint8_t{'+'}, std::uint8_t{0xFF}}) {
      Block one = Filled(around);
      one[i] = ',';
      blocks.push_back(one);
      Block all_but_one = Filled(',');
      all_but_one[i] = around;
      blocks.push_back(all_but_one);
    }
  }
  Block mixed;
  for (std::size_t i = 0; i < CommaBlockBytes; ++i) mixed[i] = static_cast<std::uint8_t>(i * 37 + 44);
  blocks.push_back(mixed);
  return blocks;
}

struct Form {
  const char* name;
  std::function<std::uint64_t(const std::uint8_t*)> commas;
};

TEST(CommaBitsTest, EveryFormFindsTheCommasOfEveryBlock) {
  std::vector<Form> forms = {{"portable", CommaBitsPortable}, {"chosen", CommaBits}};
#if defined(__SSE2__)
  forms.push_back({"SSE2", CommaBitsSse2});
#endif
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    for (const Block& block : Blocks()) {
      const std::uint64_t expected = CommaBitsOneByOne(block);
      // From an address of each alignment: the loads are unaligned.
      std::array<std::uint8_t, CommaBlockBytes + 16> shifted{};
      for (std::size_t offset = 0; offset < 16; offset += 5) {
        std::copy(block.begin(), block.end(), shifted.begin() + static_cast<std::ptrdiff_t>(offset));
        ASSERT_EQ(form.commas(shifted.data() + offset), expected) << "offset " << offset;
      }
    }
  }
}

}  // namespace
}  // namespace tonerender
