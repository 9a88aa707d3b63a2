// Start-up as the executable runs it, up to the hand-over to the host.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/bench_state.h"
#include "app/start.h"

namespace vok::app {
namespace {

TEST(StartUp, GivesTheBuiltSceneForTheHost) {
  // -1 is also what parseRunOptions yields for an unset sprite count.
  StartedScene scene = startBenchmark(-1);
  auto* state = static_cast<BenchState*>(scene.client);
  // Must precede the dereferences below; on failure the message prints the reason.
  ASSERT_NE(state, nullptr) << scene.failure;
  EXPECT_EQ(scene.failure, nullptr);
  EXPECT_EQ(state->callbacks, &benchCallbacks());
  // Only the sum is pinned, so the split between live and retired may vary.
  EXPECT_EQ(state->liveCount + state->retiredCount, 1024);
  EXPECT_EQ(state->countHeld, 0) << "the controller runs without a held count";
  ASSERT_NE(state->font, nullptr);
  EXPECT_EQ(state->font->glyphWidth, 32);
  ASSERT_NE(state->gifReader, nullptr);
}

TEST(StartUp, AHeldCountIsTheSceneFromTheStart) {
  StartedScene scene = startBenchmark(100);
  auto* state = static_cast<BenchState*>(scene.client);
  ASSERT_NE(state, nullptr) << scene.failure;
  EXPECT_NE(state->countHeld, 0);
  // With a held count the total is 100, not 1024: no surplus sprites are built and then retired.
  EXPECT_EQ(state->liveCount, 100);
  EXPECT_EQ(state->retiredCount, 0);
}

}  // namespace
}  // namespace vok::app
