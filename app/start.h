// The whole start-up of the benchmark, up to the hand-over to the host.
//
// startBenchmark runs on the main thread before any other thread exists: the
// run options (run_options.h; one line and status 2 when one is wrong),
// noise and sine tables, then the one BenchState and its assets. It returns
// what the program's entry hands to the host: the client reference and what
// the run options ask of the run; the scene knows no host. A held count
// (VOK_SPRITES) is set in the state, and asks for the frame times on exit;
// VOK_SECONDS limits the run. When memory cannot be had or the readout font
// does not decode, it writes one line to standard error and ends the process
// with status 1: without its readout the benchmark has nothing to show.
#pragma once

#include <cstdint>

#include "runtime/client.h"

namespace vok::app {

struct StartedScene {
  runtime::Client* client = nullptr;  // never nullptr once startBenchmark returns
  bool reportFrames = false;          // the frame times are reported on exit
  std::int32_t seconds = 0;           // the run ends by itself after this many; 0: never
};

StartedScene startBenchmark();

}  // namespace vok::app
