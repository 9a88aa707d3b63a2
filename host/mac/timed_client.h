// The client seen through a stopwatch, for the frame log: the same update,
// render and fillAudio, with the moment update and render return noted, so
// the log can time them apart without touching the frame step.
//
// timedClient runs once on the main thread, before the display link starts
// (launchHost, only with a frame log); its result stands in for the client
// from then on. takeStepMarks runs on the display-link thread after each
// frame step and gives that step's marks (0 where it ran no update or no
// render), clearing them for the next. The marks are written and read on the
// display-link thread only. Nothing here fails.
#pragma once

#include <cstdint>

#include "runtime/client.h"

namespace vok::host::mac {

struct StepMarks {
  std::int64_t updateEndNs = 0;  // CLOCK_MONOTONIC, after the step's last update
  std::int64_t renderEndNs = 0;  // after its render
};

runtime::Client* timedClient(runtime::Client* client);
StepMarks takeStepMarks();

}  // namespace vok::host::mac
