#include "app/start.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/bench_state.h"
#include "app/run_options.h"
#include "runtime/array.h"
#include "runtime/tables.h"

namespace vok::app {

namespace {

// Waits at most two seconds for room on standard error: a pipe nobody reads
// must not keep a failed start-up alive.
[[noreturn]] void failStartUp(const char* cause) {
  std::string line = std::string("vok: ") + cause + "\n";
  pollfd out{STDERR_FILENO, POLLOUT, 0};
  if (poll(&out, 1, 2000) == 1 && (out.revents & POLLOUT)) {
    if (write(STDERR_FILENO, line.data(), line.size()) < 0) {
    }
  }
  std::exit(1);
}

}  // namespace

StartedScene startBenchmark() {
  // Before anything is built: a mistyped option costs nothing and says so.
  RunOptions options;
  std::string error;
  if (!readRunOptions(options, error)) {
    std::fprintf(stderr, "vok: %s\n", error.c_str());
    std::exit(2);
  }
  // The noise table first: the positions read it, the bar and sprites the sine.
  runtime::NoiseTable* noise = runtime::buildNoiseTable();
  runtime::SineTable* sine = runtime::buildSineTable();
  if (!noise || !sine) failStartUp("out of memory while building the tables");
  runtime::installTables(noise, sine);

  auto* state = runtime::newRecord<BenchState>();
  if (!state) failStartUp("out of memory for the scene state");
  switch (buildBenchState(*state)) {
    case BuildResult::built:
      break;
    case BuildResult::noMemory:
      failStartUp("out of memory while building the scene");
    case BuildResult::noFont:
      failStartUp("the built-in readout font could not be decoded");
    case BuildResult::fontDoesNotFit:
      failStartUp("the built-in readout font's cells do not fit its image");
  }
  StartedScene started;
  started.client = state;
  if (options.heldCount >= 0) {
    holdSpriteCount(*state, options.heldCount);
    started.reportFrames = true;
  }
  started.seconds = options.seconds;
  return started;
}

}  // namespace vok::app
