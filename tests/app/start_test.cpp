// Start-up as the executable runs it, up to the hand-over to the host.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/bench_state.h"
#include "app/start.h"

namespace vok::app {
namespace {

TEST(StartUp, GivesTheBuiltSceneForTheHost) {
  StartedScene scene = startBenchmark();
  auto* state = static_cast<BenchState*>(scene.client);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->callbacks, &benchCallbacks());
  EXPECT_EQ(state->liveCount + state->retiredCount, 1024);
  ASSERT_NE(state->font, nullptr);
  EXPECT_EQ(state->font->glyphWidth, 32);
  ASSERT_NE(state->gifReader, nullptr);
  EXPECT_FALSE(scene.reportFrames) << "no held count without VOK_SPRITES";
  EXPECT_EQ(scene.seconds, 0) << "no time limit without VOK_SECONDS";
}

}  // namespace
}  // namespace vok::app
