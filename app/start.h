// The whole start-up of the benchmark, up to the hand-over to the host.
//
// startBenchmark runs on the main thread before any other thread exists: the
// noise and sine tables, then the one BenchState and its assets. heldCount
// (0..kPositionCount, or -1 for none) holds the sprite count for the whole
// run instead of the controller. It returns the client reference the
// program's entry hands to the host; the scene knows no host.
//
// Failure is reported by value: when memory cannot be had or the readout
// font does not decode, the client is nullptr and failure names the cause
// in a few words (without its readout the benchmark has nothing to show).
#pragma once

#include <cstdint>

#include "runtime/client.h"

namespace vok::app {

struct StartedScene {
  runtime::Client* client = nullptr;  // nullptr when start-up failed
  const char* failure = nullptr;      // why, when it failed
};

StartedScene startBenchmark(std::int32_t heldCount);

}  // namespace vok::app
