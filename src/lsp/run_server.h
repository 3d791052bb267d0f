#pragma once
// tonerender --lsp: the language server on a pair of descriptors.

namespace tonerender::lsp {

// Reads messages from `in` and writes the answers to `out` until exit, or
// until `in` ends or a descriptor fails. Returns the exit status: 0 after
// shutdown and exit, 1 otherwise.
int RunLanguageServer(int in, int out);

}  // namespace tonerender::lsp
