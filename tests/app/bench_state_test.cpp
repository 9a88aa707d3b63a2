/*
 * Pins down the state that SceneTest supplies and the behaviour of its callbacks. The first tests
 * compare starting counters, array sizes, generated pictures and positions with written-out
 * numbers, so a change in how they are generated shows up here. The last two call fillAudio and
 * update directly and check the samples written and the value returned.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "app/bench_state.h"
#include "runtime/blit.h"
#include "scene_fixture.h"

namespace vok::app {
namespace {

using testing::SceneTest;

TEST_F(SceneTest, StartsWithTheReadoutAt1024) {
  EXPECT_EQ(state->callbacks, &benchCallbacks());
  // Live and retired together make the 1024 of the test's name.
  EXPECT_EQ(state->liveCount, 896);
  EXPECT_EQ(state->retiredCount, 128);
  EXPECT_EQ(state->step, 0);
  EXPECT_EQ(state->backedOff, 0);
  EXPECT_EQ(state->updateCount, 0);
  EXPECT_EQ(state->bestRate, 0);
  ASSERT_EQ(state->recoveryHistory->count, 5);
  for (std::int32_t n : *state->recoveryHistory) EXPECT_EQ(n, 0);
  ASSERT_NE(state->textArgs.storage, nullptr);
  EXPECT_EQ(state->textArgs.storage->count, 256);
  EXPECT_EQ(state->textArgs.used, 0);
  EXPECT_EQ(state->textBuffer->count, 10);
  // The sizes are 640 x 360 pixels for the background, 640 x 7 for the bar, and 16 x 65536
  // positions.
  EXPECT_EQ(state->background->count, 230400);
  EXPECT_EQ(state->bar->count, 4480);
  EXPECT_EQ(state->positions->count, 1048576);
  ASSERT_EQ(state->sprites->count, 4);
  for (SpriteAnimation* kind : *state->sprites) EXPECT_EQ(kind->count, 64);
}

TEST_F(SceneTest, CallbackTableOrder) {
  const ClientCallbacks& calls = benchCallbacks();
  EXPECT_EQ(calls.update, &update);
  EXPECT_EQ(calls.render, &render);
  EXPECT_EQ(calls.fillAudio, &fillAudio);
}

TEST_F(SceneTest, BackgroundIsTheXorPattern) {
  struct Case {
    std::int32_t x, y, want;
  } cases[] = {
      {0, 0, 0x000000},   {1, 0, 0x010101},   {255, 0, 0xFFFFFF},
      {256, 0, 0x000000}, {3, 5, 0x060606},   {639, 359, 0x181818},
  };
  // The wanted grey is the low byte of x ^ y in all three channels: 3 ^ 5 = 6 gives 0x060606, and
  // 639 ^ 359 = 0x318 keeps 0x18.
  for (const Case& c : cases) {
    EXPECT_EQ((*state->background)[c.y * 640 + c.x], c.want) << "pixel (" << c.x << ", " << c.y << ")";
  }
}

TEST_F(SceneTest, BarRowsAreSineShaded) {
  // The levels 0, 63, 109 and 127 are 127 times the sine at 30 degree steps, rounded down, so
  // seven rows span half a turn.
  const std::int32_t want[7] = {0x000000, 0x3F3F3F, 0x6D6D6D, 0x7F7F7F,
                                0x6D6D6D, 0x3F3F3F, 0x000000};
  for (std::int32_t row = 0; row < 7; ++row) {
    for (std::int32_t x = 0; x < 640; ++x) {
      ASSERT_EQ((*state->bar)[row * 640 + x], want[row]) << "row " << row << " column " << x;
    }
  }
}

TEST_F(SceneTest, PositionsComeFromTheNoiseTable) {
  const std::int32_t want[8][2] = {{248, 105}, {279, 11}, {20, 124}, {128, 55},
                                   {60, 85},   {269, 100}, {181, 43}, {108, 24}};
  const IntArray& p = *state->positions;
  for (std::int32_t i = 0; i < 8; ++i) {
    // An entry packs x above bit 16 and y below it: (248, 105) is 248 * 65536 + 105 = 16253033.
    EXPECT_EQ(p[i] >> 16, want[i][0]) << "entry " << i << " x";
    EXPECT_EQ(p[i] & 0xFFFF, want[i][1]) << "entry " << i << " y";
  }
  std::int32_t minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
  for (std::int32_t i = 0; i < p.count; ++i) {
    // The positions repeat every 65536 entries; the last 65536 have no later partner to compare
    // with.
    if (i + 65536 < p.count) {
      ASSERT_EQ(p[i], p[i + 65536]) << "entry " << i;
    }
    minX = std::min(minX, p[i] >> 16), maxX = std::max(maxX, p[i] >> 16);
    minY = std::min(minY, p[i] & 0xFFFF), maxY = std::max(maxY, p[i] & 0xFFFF);
  }
  EXPECT_EQ(minX, 0);
  EXPECT_EQ(maxX, 312);
  EXPECT_EQ(minY, 0);
  EXPECT_EQ(maxY, 127);
}

TEST_F(SceneTest, FillAudioWritesExactlyCountZeros) {
  // The longest count is 512, so the 88 samples beyond it reveal a write that runs too far.
  std::int16_t samples[600];
  runtime::ShortArray block{600, samples};
  struct Case {
    std::int32_t count;
    std::int32_t zeroed;  // samples 0..zeroed-1 become 0, the rest stay
  } cases[] = {{0, 0}, {-1, 0}, {-2147483647 - 1, 0}, {512, 512}, {1, 1}};
  for (const Case& c : cases) {
    // Refilled for each case, so zeros left by an earlier count cannot pass for new ones.
    for (std::int16_t& s : samples) s = 77;
    // The block's own count is not consulted: a lie there changes nothing.
    block.count = 3;
    fillAudio(state, &block, c.count);
    for (std::int32_t k = 0; k < 600; ++k) {
      ASSERT_EQ(samples[k], k < c.zeroed ? 0 : 77) << "count " << c.count << " sample " << k;
    }
  }
}

TEST_F(SceneTest, UpdateAlwaysReturnsOne) {
  runtime::InputState input{};
  // The state carries over from call to call, so this covers 200 consecutive steps with no button
  // held at the start.
  for (std::int32_t k = 0; k < 200; ++k) ASSERT_EQ(update(state, &input), 1) << "update " << k + 1;
}

}  // namespace
}  // namespace vok::app
