#pragma once
// ALSA devices that a test defines in a configuration of its own, set in
// ALSA_CONFIG_PATH for the programs it starts while this lives: the file
// plugin over the null device records every frame a program sends, with no
// sound hardware.
//   rec    records raw frames into recording()
//   slow   the same into the FIFO fifo() (made by the test), which plays as
//          fast as the test reads it
//   stereo a device that takes two channels only

#include <cstdlib>
#include <optional>
#include <string>

#include "app/e2e_fixture.h"

namespace tonerender::e2e {

class AlsaDevices {
 public:
  AlsaDevices() {
    const fs::path config = dir_.path() / "alsa.conf";
    WriteFile(config,
              "pcm.rec { type file slave.pcm { type null } file \"" + recording().string() +
                  "\" format raw }\n"
                  "pcm.slow { type file slave.pcm { type null } file \"" +
                  fifo().string() +
                  "\" format raw }\n"
                  "pcm.stereo { type multi slaves.a.pcm { type null } slaves.a.channels 2"
                  " bindings.0.slave a bindings.0.channel 0 bindings.1.slave a bindings.1.channel 1 }\n");
    const char* previous = std::getenv("ALSA_CONFIG_PATH");
    if (previous != nullptr) previous_ = previous;
    ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  }
  AlsaDevices(const AlsaDevices&) = delete;
  AlsaDevices& operator=(const AlsaDevices&) = delete;
  ~AlsaDevices() {
    if (previous_) {
      ::setenv("ALSA_CONFIG_PATH", previous_->c_str(), 1);
    } else {
      ::unsetenv("ALSA_CONFIG_PATH");
    }
  }

  fs::path recording() const { return dir_.path() / "rec.raw"; }
  fs::path fifo() const { return dir_.path() / "slow.fifo"; }

 private:
  TempDir dir_;
  std::optional<std::string> previous_;
};

}  // namespace tonerender::e2e
