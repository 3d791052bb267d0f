/*
 * Runs the server as a blocking loop: each piece read is fed to the reader, every whole message in
 * it is handled, and its answers are written before the next message is looked at.
 */
#include "lsp/run_server.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "io/descriptor_writes.h"
#include "lsp/language_server.h"
#include "lsp/message_reader.h"

namespace tonerender::lsp {
namespace {

constexpr int FailedStatus = 1;

bool Send(int out, const std::string& body) {
  std::string message = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  message += body;
  bool wrote_any = false;
  return WriteAllTo(out, reinterpret_cast<const std::uint8_t*>(message.data()), message.size(), wrote_any) ==
         0;
}

}  // namespace

int RunLanguageServer(int in, int out) {
  MessageReader reader;
  LanguageServer server;
  std::vector<std::string> replies;
  // Large enough that a 30 MB document arrives in few reads.
  std::vector<char> piece(std::size_t{1} << 20);
  for (;;) {
    const ssize_t got = read(in, piece.data(), piece.size());
    // A signal interrupted the read before any data came; try again.
    if (got < 0 && errno == EINTR) continue;
    // Input that ends without an exit message counts as a failure, like a read error.
    if (got <= 0) return FailedStatus;
    reader.Feed({piece.data(), static_cast<std::size_t>(got)});
    while (const auto frame = reader.Next()) {
      replies.clear();
      server.Handle(*frame, replies);
      for (const std::string& reply : replies) {
        if (!Send(out, reply)) return FailedStatus;
      }
      // Checked after the replies are sent; messages that follow exit in the same piece are not
      // handled.
      if (const auto status = server.exit_status()) return *status;
    }
  }
}

}  // namespace tonerender::lsp
