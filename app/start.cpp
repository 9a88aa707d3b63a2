#include "app/start.h"

#include <cstdio>
#include <cstdlib>

#include "app/bench_state.h"
#include "host/mac/launch.h"
#include "runtime/array.h"
#include "runtime/tables.h"

namespace vok::app {

namespace {

[[noreturn]] void failStartUp(const char* cause) {
  std::fprintf(stderr, "vok: %s\n", cause);
  std::exit(1);
}

}  // namespace

void startBenchmark() {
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
  }
  host::mac::launchHost(state);
}

}  // namespace vok::app
