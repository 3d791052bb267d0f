#include "io/stream_sink.h"

#include <cerrno>

#include "io/descriptor_writes.h"

namespace tonerender {

// Whether a byte went out matters only to a sink that may remove its file;
// what went down a stream stays there.
int StreamSink::WriteAll(const std::uint8_t* bytes, std::size_t count) {
  if (!fd_.valid()) return EBADF;
  bool wrote_any = false;
  return WriteAllTo(fd_.get(), bytes, count, wrote_any);
}

int StreamSink::WriteGathered(iovec* pieces, std::size_t count) {
  if (!fd_.valid()) return EBADF;
  bool wrote_any = false;
  return WriteGatheredTo(fd_.get(), pieces, count, wrote_any);
}

int StreamSink::Close() {
  if (!fd_.valid()) return EBADF;
  return fd_.Close() != 0 ? errno : 0;
}

}  // namespace tonerender
