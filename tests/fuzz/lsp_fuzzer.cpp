// The language server's input: any bytes, fed to the message reader in
// pieces whose sizes the input's first byte picks, each frame handed to the
// server. Every answer must be a JSON-RPC message, and the reader must hand
// out a well-formed message however it was cut up.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/language_server.h"
#include "lsp/message_reader.h"

namespace {

std::vector<std::string> Frames(std::string_view stream, std::size_t piece) {
  tonerender::lsp::MessageReader reader;
  std::vector<std::string> frames;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    reader.Feed(stream.substr(at, piece));
    while (auto frame = reader.Next()) frames.push_back(frame->broken ? std::string(1, '\0') : frame->body);
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 16;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<std::string> frames = Frames(stream, piece);
  // The frames do not depend on how the bytes arrived.
  if (Frames(stream, stream.size() + 1) != frames) std::abort();

  tonerender::lsp::LanguageServer server;
  std::vector<std::string> out;
  tonerender::lsp::MessageReader reader;
  reader.Feed(stream);
  while (auto frame = reader.Next()) {
    server.Handle(*frame, out);
    for (const std::string& message : out) {
      if (message.rfind("{\"", 0) != 0 || message.find("\"jsonrpc\":\"2.0\"") == std::string::npos)
        std::abort();
    }
    out.clear();
    if (server.exit_status()) break;
  }
  return 0;
}
