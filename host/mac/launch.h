// The hand-over from the start-up to the macOS-shaped host.
//
// launchHost keeps the client reference for the rest of the host, replaces
// the platform's nib loading, and runs NSApplicationMain on the calling (main)
// thread. It does not return in practice; should the run loop ever end, its
// value is passed back. With no display it prints one line naming the cause
// and exits with a non-zero status. limits: what a fixed-count or timed run
// adds (measured_run.h); the defaults add nothing.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/client.h"

namespace vok::host::mac {

struct RunLimits {
  bool reportFrames = false;  // frame times on exit, SIGINT/SIGTERM end the run
  std::int32_t seconds = 0;   // the run ends by itself after this many; 0: never
  std::string frameLog;       // with reportFrames: every refresh recorded there (host/frame_log.h); empty: nowhere
};

std::int32_t launchHost(runtime::Client* client, const RunLimits& limits = {});

}  // namespace vok::host::mac
