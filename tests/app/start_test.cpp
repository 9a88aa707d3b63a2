// Start-up as the executable runs it, with the host's launch replaced by a
// stand-in that keeps the client reference and returns.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/bench_state.h"
#include "app/start.h"
#include "host/mac/launch.h"

namespace vok::host::mac {

runtime::Client* launchedClient = nullptr;

std::int32_t launchHost(runtime::Client* client, const RunLimits&) {
  launchedClient = client;
  return 0;
}

}  // namespace vok::host::mac

namespace vok::app {
namespace {

TEST(StartUp, HandsTheBuiltSceneToTheHost) {
  host::mac::launchedClient = nullptr;
  startBenchmark();
  auto* state = static_cast<BenchState*>(host::mac::launchedClient);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->callbacks, &benchCallbacks());
  EXPECT_EQ(state->liveCount + state->retiredCount, 1024);
  ASSERT_NE(state->font, nullptr);
  EXPECT_EQ(state->font->glyphWidth, 32);
  ASSERT_NE(state->gifReader, nullptr);
}

}  // namespace
}  // namespace vok::app
