#include "score/utf8_encoder.h"

#include <cstdint>

namespace tonerender {

void AppendUtf8(TextView text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A run of ASCII, the most of any score, is put in one piece.
    std::size_t ascii = i;
    while (ascii < text.size() && text[ascii] < 0x80) ++ascii;
    if (ascii > i) {
      const std::size_t at = out.size();
      out.resize(at + (ascii - i));
      for (std::size_t k = i; k < ascii; ++k) out[at + (k - i)] = static_cast<char>(text[k]);
      i = ascii;
      if (i == text.size()) break;
    }
    std::uint32_t value = text[i];
    if (value >= 0xD800 && value <= 0xDFFF) {
      const bool paired =
          value <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
      if (paired) {
        value = 0x10000 + ((value - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
      } else {
        value = 0xFFFD;
      }
    }
    if (value < 0x80) {
      out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (value >> 6)));
      out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (value >> 12)));
      out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (value >> 18)));
      out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
  }
}

std::string Utf8Of(TextView text) {
  std::string utf8;
  utf8.reserve(text.size());
  AppendUtf8(text, utf8);
  return utf8;
}

}  // namespace tonerender
