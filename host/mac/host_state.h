// The host's process-wide values, shared by launch, presentation, input and
// audio.
//
// hostClient is set once by launchHost before the application starts;
// frameHost, sharedInput and viewHeight are set by the launch sequence on the
// main thread before the display link starts and only read afterwards (the
// fields of sharedInput are relaxed atomics written by the event handlers on
// the main thread and read by the frame step on the display-link thread).
// All are nullptr / 0 before launch.
#pragma once

#include <cstdint>

#include "host/frame_host.h"
#include "runtime/client.h"

namespace vok::host::mac {

extern runtime::Client* hostClient;
extern FrameHost* frameHost;
extern runtime::SharedInputState* sharedInput;
extern std::int32_t viewHeight;

}  // namespace vok::host::mac
