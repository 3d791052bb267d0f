#pragma once
// The lists of lengths that the benchmark's floors take on their command
// lines: comma-separated items LENGTH or LENGTHxCOUNT, the latter COUNT
// lengths of that value one after another ("352802x62,176402x62").

#include <cstddef>
#include <string_view>
#include <vector>

namespace tonerender::bench {

// The decimal number `text` spells (digits only), or false, also when it
// does not fit.
inline bool DecimalNumber(std::string_view text, unsigned long long& value) {
  if (text.empty()) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9' || value > (~0ULL - 9) / 10) return false;
    value = value * 10 + static_cast<unsigned long long>(c - '0');
  }
  return true;
}

// The lengths that `list` spells, in order, at most `most` of them; false
// when it spells none, a length or a count of 0, or more than `most`.
inline bool LengthList(std::string_view list, std::size_t most, std::vector<std::size_t>& lengths) {
  lengths.clear();
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    const std::size_t times = item.find('x');
    unsigned long long length = 0;
    unsigned long long count = 1;
    if (!DecimalNumber(item.substr(0, times), length) || length == 0) return false;
    if (times != std::string_view::npos && (!DecimalNumber(item.substr(times + 1), count) || count == 0))
      return false;
    if (count > most - lengths.size()) return false;
    lengths.insert(lengths.end(), static_cast<std::size_t>(count), static_cast<std::size_t>(length));
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace tonerender::bench
