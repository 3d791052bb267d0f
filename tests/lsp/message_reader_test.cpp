#include "lsp/message_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tonerender::lsp {
namespace {

// What the reader hands out, a broken header block as "!".
std::vector<std::string> ReadAll(const std::string& stream, std::size_t piece) {
  MessageReader reader;
  std::vector<std::string> frames;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    reader.Feed(std::string_view(stream).substr(at, piece));
    while (auto frame = reader.Next()) frames.push_back(frame->broken ? "!" : frame->body);
  }
  return frames;
}

struct Case {
  const char* name;
  std::string stream;
  std::vector<std::string> frames;
};

TEST(MessageReaderTest, HandsOutWholeMessagesFedInPiecesOfAnySize) {
  const std::string oversized = "X-Padding: " + std::string(MessageReader::MaxHeader + 10, 'x') + "\r\n\r\n";
  const std::vector<Case> cases = {
      {"two messages", "Content-Length: 2\r\n\r\n{}Content-Length: 3\r\n\r\n[1]", {"{}", "[1]"}},
      {"other headers, any case, blanks", "content-type: utf-8\r\nCONTENT-LENGTH:  4 \r\n\r\nnull", {"null"}},
      {"an empty body", "Content-Length: 0\r\n\r\nContent-Length: 1\r\n\r\n1", {"", "1"}},
      {"a body holding a header's end",
       "Content-Length: 6\r\n\r\n\r\n\r\nabContent-Length: 1\r\n\r\n2",
       {"\r\n\r\nab", "2"}},
      {"no Content-Length, then a message", "Content-Type: x\r\n\r\nContent-Length: 1\r\n\r\n3", {"!", "3"}},
      {"a length that is no number", "Content-Length: 1x\r\n\r\nContent-Length: 1\r\n\r\n4", {"!", "4"}},
      {"a length given twice",
       "Content-Length: 1\r\nContent-Length: 1\r\n\r\nContent-Length: 1\r\n\r\n6",
       {"!", "6"}},
      {"a line without a colon", "Content-Length 1\r\n\r\nContent-Length: 1\r\n\r\n7", {"!", "7"}},
      {"a length beyond the largest body",
       "Content-Length: 99999999999\r\n\r\nContent-Length: 1\r\n\r\n8",
       {"!", "8"}},
      {"an oversized header block, reported once", oversized + "Content-Length: 1\r\n\r\n9", {"!", "9"}},
      {"a message not yet whole", "Content-Length: 5\r\n\r\nabc", {}},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, c.stream.size()}) {
      EXPECT_EQ(ReadAll(c.stream, piece), c.frames) << c.name << ", pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace tonerender::lsp
