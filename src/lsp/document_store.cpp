#include "lsp/document_store.h"

#include <utility>

namespace tonerender::lsp {

void DocumentStore::Open(const std::string& uri, std::string text, std::int64_t version) {
  Document& document = documents_[uri];
  document.text = std::move(text);
  document.version = version;
  document.lines = LineIndex(document.text);
}

Document* DocumentStore::Find(const std::string& uri) {
  const auto found = documents_.find(uri);
  return found == documents_.end() ? nullptr : &found->second;
}

Document* DocumentStore::Change(const std::string& uri, const Edit& edit, Encoding encoding) {
  Document* document = Find(uri);
  if (document == nullptr) return nullptr;
  if (edit.whole) {
    document->text = edit.text;
  } else {
    std::size_t start =
        document->lines.OffsetOf(document->text, edit.start_line, edit.start_character, encoding);
    std::size_t end = document->lines.OffsetOf(document->text, edit.end_line, edit.end_character, encoding);
    if (end < start) std::swap(start, end);
    document->text.replace(start, end - start, edit.text);
  }
  document->lines = LineIndex(document->text);
  return document;
}

}  // namespace tonerender::lsp
