#include "score/utf8_decoder.h"

#include <algorithm>

namespace tonerender {
namespace {

bool IsContinuation(std::uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

// Continuation bytes an opener expects, or 0 when the byte opens nothing.
std::size_t ExpectedContinuations(std::uint8_t byte) {
  if (byte >= 0xC0 && byte <= 0xDF) return 1;
  if (byte >= 0xE0 && byte <= 0xEF) return 2;
  if (byte >= 0xF0 && byte <= 0xF7) return 3;
  return 0;
}

}  // namespace

void Utf8Decoder::Emit(std::uint32_t value) {
  // A zero ends the line; a value beyond U+10FFFF stops decoding.
  if (value == 0 || value > 0x10FFFF) {
    finished_ = true;
  } else if (value <= 0xFFFF) {
    out_.push_back(static_cast<char16_t>(value));
  } else {
    value -= 0x10000;
    out_.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
    out_.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
  }
}

std::size_t Utf8Decoder::Decode(std::span<const std::uint8_t> bytes, bool last) {
  const std::size_t size = bytes.size();
  // Position `size` is the end mark when `last`; otherwise a byte below 80 is
  // decided wherever it lies (it is a character whatever follows), and an
  // opener only with a whole longest sequence from it on.
  const auto at = [&](std::size_t i) -> std::uint8_t { return i < size ? bytes[i] : 0; };
  std::size_t i = 0;
  while (!finished_ && (last ? i <= size : i < size)) {
    const std::uint8_t lead = at(i);
    if (lead < 0x80) {
      Emit(lead);
      ++i;
      continue;
    }
    if (!last && i + LongestSequence > size) break;
    const std::size_t expected = ExpectedContinuations(lead);
    // Bytes after the opener, the end mark included: size - i when last.
    if (expected == 0 || (last && size - i < expected)) {
      finished_ = true;
      break;
    }
    std::uint32_t value = lead & (0x3Fu >> expected);
    std::size_t j = i + 1;
    bool line_ended = false;
    for (std::size_t n = 0; n < expected; ++n, ++j) {
      const std::uint8_t next = at(j);
      if (!IsContinuation(next)) {
        line_ended = last && j == size;
        ++j;
        break;
      }
      value = (value << 6) | (next & 0x3Fu);
    }
    Emit(value);
    if (line_ended) finished_ = true;
    i = j;
  }
  return finished_ ? size : i;
}

void Utf8Decoder::Feed(std::span<const std::uint8_t> bytes) {
  if (finished_) return;
  if (kept_size_ > 0) {
    // The kept bytes and the next few of this piece: enough to decide every
    // sequence that starts among the kept ones.
    std::array<std::uint8_t, 2 * LongestSequence - 1> joined{};
    const std::size_t taken = std::min(bytes.size(), LongestSequence);
    std::copy_n(kept_.begin(), kept_size_, joined.begin());
    std::copy_n(bytes.begin(), taken, joined.begin() + static_cast<std::ptrdiff_t>(kept_size_));
    const std::size_t joined_size = kept_size_ + taken;
    const std::size_t used = Decode({joined.data(), joined_size}, false);
    if (finished_) return;
    if (used < kept_size_) {
      // Too few bytes yet: then all of this piece is among the joined ones.
      kept_size_ = joined_size - used;
      std::copy_n(joined.begin() + static_cast<std::ptrdiff_t>(used), kept_size_, kept_.begin());
      return;
    }
    bytes = bytes.subspan(used - kept_size_);
    kept_size_ = 0;
  }
  const std::size_t used = Decode(bytes, false);
  if (finished_) return;
  kept_size_ = bytes.size() - used;
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(used), kept_size_, kept_.begin());
}

void Utf8Decoder::Finish() {
  if (!finished_) Decode({kept_.data(), kept_size_}, true);
  kept_size_ = 0;
}

Text DecodeUtf8Line(std::string_view bytes) {
  Text out;
  Utf8Decoder decoder(out);
  decoder.Feed({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  decoder.Finish();
  return out;
}

}  // namespace tonerender
