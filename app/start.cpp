/*
 * Runs the start-up steps in order and stops at the first that fails, returning its reason in
 * place of a client.
 */
#include "app/start.h"

#include "app/bench_state.h"
#include "runtime/array.h"
#include "runtime/tables.h"

namespace vok::app {
namespace {

StartedScene failed(const char* why) { return {nullptr, why}; }

}  // namespace

StartedScene startBenchmark(std::int32_t heldCount) {
  // The noise table first: the positions read it, the bar and sprites the sine.
  runtime::NoiseTable* noise = runtime::buildNoiseTable();
  runtime::SineTable* sine = runtime::buildSineTable();
  if (!noise || !sine) return failed("out of memory while building the tables");
  runtime::installTables(noise, sine);

  // buildBenchState leaves the controller's fields, such as step and countHeld, unset and relies
  // on the record starting zero-filled.
  auto* state = runtime::newRecord<BenchState>();
  if (!state) return failed("out of memory for the scene state");
  switch (buildBenchState(*state)) {
    case BuildResult::built:
      break;
    case BuildResult::noMemory:
      return failed("out of memory while building the scene");
    case BuildResult::noFont:
      return failed("the built-in readout font could not be decoded");
    case BuildResult::fontDoesNotFit:
      return failed("the built-in readout font's cells do not fit its image");
  }
  // This must follow the build, which sets the live and retired counts itself. Zero is a valid
  // held count, so only negative values mean none.
  if (heldCount >= 0) holdSpriteCount(*state, heldCount);
  return {state, nullptr};
}

}  // namespace vok::app
