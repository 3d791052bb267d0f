#pragma once
// Where rendered samples go, one at a time, in order.

#include <cstdint>

namespace tonerender {

class SampleSink {
 public:
  virtual ~SampleSink() = default;
  // Puts `value` behind every sample appended before it.
  virtual void AppendSample(std::int16_t value) = 0;
};

}  // namespace tonerender
