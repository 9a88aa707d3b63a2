// The whole start-up of the benchmark, ending in the hand-over to the host.
//
// startBenchmark runs on the main thread before any other thread exists:
// the run options (run_options.h; one line and status 2 when one is wrong),
// noise and sine tables, the one BenchState and its assets, then launchHost,
// which runs the application and in practice never comes back (should its run
// loop end, startBenchmark returns). When memory cannot be had or the readout
// font does not decode, it writes one line to standard error and ends the
// process with status 1: without its readout the benchmark has nothing to show.
// A held count (VOK_SPRITES) is set before the hand-over, which then also
// reports the frame times on exit; VOK_SECONDS limits the run.
#pragma once

namespace vok::app {

void startBenchmark();

}  // namespace vok::app
