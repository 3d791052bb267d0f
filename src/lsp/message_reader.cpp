/*
 * Cuts a byte stream into messages. Feed appends bytes to a buffer; Next searches from start_ for
 * the empty line, reads the length from the header and hands out the body once all of it is there,
 * moving start_ past it. Call Next until it returns nothing before feeding more. An oversized
 * header turns on a skipping state that lasts over several calls until its empty line arrives.
 */
#include "lsp/message_reader.h"

#include <charconv>

namespace tonerender::lsp {
namespace {

constexpr std::string_view HeaderEnd = "\r\n\r\n";

// Folds ASCII letters only, independent of the locale.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

void MessageReader::Feed(std::string_view bytes) {
  // What was handed out already is dropped before the buffer grows.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    // Erasing moves the remaining bytes, so it waits until at least half the buffer is used up.
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<std::size_t> MessageReader::ContentLength(std::string_view header) {
  std::optional<std::size_t> length;
  while (!header.empty()) {
    const std::size_t line_end = header.find("\r\n");
    const std::string_view line = header.substr(0, line_end);
    header = line_end == std::string_view::npos ? std::string_view() : header.substr(line_end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    if (!EqualIgnoringCase(Trimmed(line.substr(0, colon)), "content-length")) continue;
    const std::string_view value = Trimmed(line.substr(colon + 1));
    std::size_t parsed = 0;
    // from_chars stops at the first non-digit, so `end` must reach the end of the value: "12x" is
    // refused. A second Content-Length is refused through `length`.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || parsed > MaxBody ||
        length) {
      return std::nullopt;
    }
    length = parsed;
  }
  return length;
}

std::optional<Frame> MessageReader::Next() {
  const std::string_view rest = std::string_view(buffer_).substr(start_);
  const std::size_t end = rest.find(HeaderEnd);
  if (skipping_) {
    if (end == std::string_view::npos) {
      // Keep the last bytes only: the empty line may begin among them.
      const std::size_t keep = std::min(rest.size(), HeaderEnd.size() - 1);
      start_ = buffer_.size() - keep;
      if (!skip_reported_) {
        skip_reported_ = true;
        return Frame{{}, true};
      }
      return std::nullopt;
    }
    start_ += end + HeaderEnd.size();
    skipping_ = false;
    const bool reported = skip_reported_;
    skip_reported_ = false;
    // The oversized block is reported once: here if its end came before any report, otherwise on
    // the earlier call.
    if (!reported) return Frame{{}, true};
    return Next();
  }
  if (end == std::string_view::npos) {
    if (rest.size() > MaxHeader) {
      skipping_ = true;
      // Goes one level deep at most, as the skipping branch finds no empty line and returns.
      return Next();
    }
    return std::nullopt;
  }
  const std::optional<std::size_t> length = ContentLength(rest.substr(0, end));
  if (!length) {
    start_ += end + HeaderEnd.size();
    return Frame{{}, true};
  }
  const std::size_t body_at = end + HeaderEnd.size();
  // Nothing is consumed yet, so the next call reads the same header again.
  if (rest.size() - body_at < *length) return std::nullopt;
  Frame frame{std::string(rest.substr(body_at, *length)), false};
  start_ += body_at + *length;
  return frame;
}

}  // namespace tonerender::lsp
