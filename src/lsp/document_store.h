#pragma once
// The open documents, each its whole text as UTF-8 bytes, changed in place by
// full or incremental edits.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "lsp/text_positions.h"

namespace tonerender::lsp {

struct Document {
  std::string text;
  std::int64_t version = 0;
  LineIndex lines{std::string_view()};
};

struct Edit {
  bool whole = true;  // replaces the whole text; else the range below
  std::uint64_t start_line = 0;
  std::uint64_t start_character = 0;
  std::uint64_t end_line = 0;
  std::uint64_t end_character = 0;
  std::string text;
};

class DocumentStore {
 public:
  void Open(const std::string& uri, std::string text, std::int64_t version);
  void Close(const std::string& uri) { documents_.erase(uri); }

  // Applies `edit` to the document, if open, with positions in `encoding`;
  // a range whose end comes before its start is taken the other way round.
  // Returns the document, or nullptr when it is not open.
  Document* Change(const std::string& uri, const Edit& edit, Encoding encoding);

  Document* Find(const std::string& uri);

 private:
  std::map<std::string, Document, std::less<>> documents_;
};

}  // namespace tonerender::lsp
