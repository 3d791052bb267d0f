#pragma once
// Why the sound did not play to its end, in words for "DEVICE: REASON": the
// failure a run carries up to main's one line, on every system, whether or
// not it has a sound device of ours.

#include <string>

namespace tonerender {

struct DeviceFailure {
  std::string device;
  std::string reason;
};

}  // namespace tonerender
