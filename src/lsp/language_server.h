#pragma once
// The language server's protocol: JSON-RPC 2.0 messages in, the answers and
// notifications to send out. Documents are scores: the first line is the
// score, every later line is ignored (and each that holds anything gets a
// hint that says so).
//
// Requests and notifications handled: initialize, initialized, shutdown,
// exit, textDocument/didOpen, didChange (whole or incremental), didClose,
// hover, codeAction, inlayHint, semanticTokens/full, and
// workspace/didChangeConfiguration. A body that is no JSON gets -32700, a
// JSON value that is no request -32600, an unknown request -32601, a request
// with unusable params -32602; requests before initialize get -32002 and
// after shutdown -32600. Unknown notifications are ignored. Every error
// leaves the server as it was.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lsp/document_store.h"
#include "lsp/message_reader.h"
#include "lsp/text_positions.h"

namespace tonerender::lsp {

class LanguageServer {
 public:
  // Handles one frame of the reader; appends the bodies to send to `out`.
  void Handle(const Frame& frame, std::vector<std::string>& out);

  // Set once exit has come: the process's status (0 after shutdown, 1 before).
  std::optional<int> exit_status() const { return exit_status_; }

  Encoding encoding() const { return encoding_; }

 private:
  void HandleBody(const std::string& body, std::vector<std::string>& out);

  bool initialized_ = false;
  bool shut_down_ = false;
  std::optional<int> exit_status_;
  Encoding encoding_ = Encoding::Utf16;
  bool length_hints_ = true;
  DocumentStore documents_;
};

}  // namespace tonerender::lsp
