#include "io/io_error.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tonerender {
namespace {

// Hands the pieces of `text`, escaped as Message says, to put(piece).
template <typename Put>
void PutEscaped(std::string_view text, Put&& put) {
  constexpr std::string_view Hex = "0123456789ABCDEF";
  const auto put_hex = [&](unsigned char byte) {
    const std::array<char, 4> escape = {'\\', 'x', Hex[byte >> 4], Hex[byte & 0xF]};
    put(std::string_view(escape.data(), escape.size()));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\\') {
      put("\\\\");
    } else if (byte == '\t') {
      put("\\t");
    } else if (byte == '\n') {
      put("\\n");
    } else if (byte == '\r') {
      put("\\r");
    } else if (byte < 0x20 || byte == 0x7F) {
      put_hex(byte);
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      put_hex(byte);
      put_hex(static_cast<unsigned char>(text[++i]));
    } else {
      put(text.substr(i, 1));
    }
  }
}

template <typename Put>
void PutMessage(const IoError& error, Put&& put) {
  if (!error.path.empty()) {
    PutEscaped(error.path, put);
    put(": ");
  }
  put(std::strerror(error.error_number));
}

}  // namespace

std::string EscapedForTerminal(std::string_view text) {
  std::string escaped;
  PutEscaped(text, [&](std::string_view piece) { escaped += piece; });
  return escaped;
}

std::string IoError::Message() const {
  std::string message;
  PutMessage(*this, [&](std::string_view piece) { message += piece; });
  return message;
}

void IoError::Print(std::FILE* out, std::string_view prefix) const {
  // A path of up to a few hundred bytes goes out in one write; a longer one
  // in pieces of the buffer's size.
  std::array<char, 1024> line{};
  std::size_t used = 0;
  const auto put = [&](std::string_view piece) {
    while (!piece.empty()) {
      if (used == line.size()) {
        std::fwrite(line.data(), 1, used, out);
        used = 0;
      }
      const std::size_t take = std::min(piece.size(), line.size() - used);
      std::memcpy(line.data() + used, piece.data(), take);
      used += take;
      piece.remove_prefix(take);
    }
  };
  put(prefix);
  PutMessage(*this, put);
  put("\n");
  std::fwrite(line.data(), 1, used, out);
}

}  // namespace tonerender
