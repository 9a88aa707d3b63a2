// Start-up as the executable runs it, with the host's launch replaced by a
// stand-in that keeps the client reference and returns.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/bench_state.h"
#include "app/start.h"
#include "host/mac/launch.h"
#include "runtime/resources.h"

namespace vok::host::mac {

runtime::Client* launchedClient = nullptr;

std::int32_t launchHost(runtime::Client* client) {
  launchedClient = client;
  return 0;
}

}  // namespace vok::host::mac

namespace vok::app {
namespace {

bool fontEmbedded() { return runtime::findResource(runtime::fontResourceName())->count > 0; }

TEST(StartUp, HandsTheBuiltSceneToTheHost) {
  if (!fontEmbedded()) GTEST_SKIP() << "this build embeds no font image yet";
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

TEST(StartUpDeathTest, WithoutItsFontEndsWithOneLine) {
  if (fontEmbedded()) GTEST_SKIP() << "the font image is embedded in this build";
  EXPECT_EXIT(startBenchmark(), ::testing::ExitedWithCode(1),
              "^vok: the built-in readout font could not be decoded\n$");
}

}  // namespace
}  // namespace vok::app
