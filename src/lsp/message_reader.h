#pragma once
// The language server's framing: each message is a block of header lines,
// "Name: value" each ended by CR LF, an empty line, then a body of exactly
// Content-Length bytes. Bytes arrive in pieces of any size; the reader hands
// out whole messages in order.
//
// A header block that cannot be read (no Content-Length, a length that is no
// decimal number or is larger than MaxBody, a line without a colon) is handed
// out as a Frame with `broken` set and skipped up to its empty line; the bytes
// after it are read as the next message. A header block larger than
// MaxHeader is broken too and is skipped up to its empty line as it arrives.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tonerender::lsp {

struct Frame {
  std::string body;     // the message's bytes; empty when broken
  bool broken = false;  // the header block could not be read
};

class MessageReader {
 public:
  // Longest header block kept while looking for its end, and largest body.
  static constexpr std::size_t MaxHeader = 8 << 10;
  static constexpr std::size_t MaxBody = std::size_t{1} << 30;

  // Adds the next bytes of the stream.
  void Feed(std::string_view bytes);

  // The next whole message, if all its bytes have arrived.
  std::optional<Frame> Next();

  // True while bytes of an unfinished message are kept.
  bool Pending() const { return start_ < buffer_.size() || skipping_; }

 private:
  // Reads the header block in [start_, end): its Content-Length or nothing.
  static std::optional<std::size_t> ContentLength(std::string_view header);

  std::string buffer_;
  std::size_t start_ = 0;  // where the next message begins in buffer_
  bool skipping_ = false;  // inside an oversized header block, until its empty line
  bool skip_reported_ = false;
};

}  // namespace tonerender::lsp
