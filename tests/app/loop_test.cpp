// The whole logic loop without a window: the frame host paces a real scene
// state on a simulated display that refreshes at 60 Hz, and at 30 Hz while
// the scene holds more live sprites than it can draw in time.
//
// The callback reads the clock up to 2 ms after the refresh boundary, as a
// display link's thread wakes late. With a perfectly regular clock this
// threshold locks the search into a cycle whose recoveries alternate between
// 19776 and 19840, and the controller, which settles only on six recoveries
// at one count, never settles.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "app/bench_state.h"
#include "host/frame_host.h"
#include "runtime/client.h"
#include "scene_fixture.h"

namespace vok::app {
namespace {

using testing::SceneTest;

constexpr std::int32_t kThreshold = 20000;

// The scene's own update; drawing is left out, it only costs time here and
// the simulated display decides the rate from the live count.
void skipRender(Client*, IntArray*) {}
const ClientCallbacks kLoopCallbacks = {update, skipRender, fillAudio};

class LoopTest : public SceneTest {
 protected:
  LoopTest() { runtime::displayRate = 0; }
  ~LoopTest() override { runtime::displayRate = 0; }
};

TEST_F(LoopTest, GrowsSearchesAndSettlesAtTheThreshold) {
  state->callbacks = &kLoopCallbacks;
  IntArray* vertices = runtime::newArray<std::int32_t>(8);
  IntArray* texCoords = runtime::newArray<std::int32_t>(8);
  host::FrameHost* frameHost = host::createFrameHost(1920, 1080, *vertices, *texCoords, state);
  ASSERT_NE(frameHost, nullptr);
  auto* input = runtime::newRecord<runtime::SharedInputState>();

  // Microseconds since an arbitrary start that is not 0, so the first mark counts.
  std::int64_t clockUs = 5000000;
  std::uint32_t latencySeed = 1;
  std::int32_t settledAt = -1;
  std::int32_t sawBackOff = -1;
  for (std::int32_t refresh = 0; refresh < 200000 && settledAt < 0; ++refresh) {
    clockUs += state->liveCount > kThreshold ? 33333 : 16667;
    latencySeed = latencySeed * 1103515245u + 12345u;
    std::int64_t latencyUs = (latencySeed >> 16) % 2000;
    auto now = static_cast<std::int32_t>((clockUs + latencyUs) / 1000);
    ASSERT_NE(host::frameStep(*frameHost, *input, now), nullptr);
    if (sawBackOff < 0 && state->backedOff) sawBackOff = state->updateCount;
    if (state->backedOff && state->step == 0) settledAt = state->updateCount;
  }
  ASSERT_GE(sawBackOff, 0) << "the controller never backed off";
  ASSERT_GE(settledAt, 0) << "no settle; live count " << state->liveCount << ", step "
                          << state->step;
  std::int32_t readout = state->liveCount + state->retiredCount;
  std::printf("loop: backed off at update %d, settled at update %d with readout %d (%d live)\n",
              sawBackOff, settledAt, readout, state->liveCount);
  EXPECT_NEAR(readout, kThreshold, kThreshold * 3 / 100);
  EXPECT_GE(runtime::displayRate, 59) << "settled at the display's full rate";

  // The readout the settled scene draws.
  state->callbacks = &benchCallbacks();
  ASSERT_NE(host::frameStep(*frameHost, *input, static_cast<std::int32_t>(clockUs / 1000)), nullptr);
  std::int32_t shown = 0;
  for (std::int32_t k = 0; (*state->textBuffer)[k] != 0; ++k) {
    shown = shown * 10 + ((*state->textBuffer)[k] - '0');
  }
  EXPECT_EQ(shown, readout);
}

}  // namespace
}  // namespace vok::app
