#pragma once
// The pieces of one gathered write (struct iovec, at most IOV_MAX of them):
// the system's own where it has them (POSIX), else the same two fields for
// the sinks' loops to walk (Windows, whose writes take one stretch each).

#if __has_include(<sys/uio.h>)
#include <sys/uio.h>
#else
#include <cstddef>

struct iovec {
  void* iov_base;
  std::size_t iov_len;
};
// As many pieces as Linux takes in one writev: the WAV writer gathers that
// many between its flushes.
#ifndef IOV_MAX
#define IOV_MAX 1024
#endif
#endif
