/*
 * Allocates and fills what update and render later read through one BenchState, apart from the
 * font. The plain arrays are allocated first and checked together before anything is written to
 * them; the sprites allocate while they are drawn and can still fail after that. The sine and
 * noise tables must be installed beforehand, since bar, sprites and positions are computed from
 * them.
 */
#include "app/bench_state.h"

#include <algorithm>

#include "runtime/tables.h"

namespace vok::app {

namespace {

constexpr ClientCallbacks kCallbacks = {update, render, fillAudio};

void fillBackground(IntArray& background) {
  std::int32_t* out = background.data;
  for (std::int32_t y = 0; y < kBackgroundHeight; ++y) {
    // The factor copies one grey byte into three colour bytes: x = 5, y = 3 gives 6, stored as
    // 0x060606.
    for (std::int32_t x = 0; x < kBackgroundWidth; ++x) *out++ = ((x ^ y) & 0xFF) * 0x010101;
  }
}

void fillBar(IntArray& bar) {
  const runtime::SineTable& sine = runtime::sineTable();
  for (std::int32_t row = 0; row < kBarHeight; ++row) {
    // Rows 0 to 6 span half a turn: row 3 reads entry 16384, the quarter turn, where a sine of
    // 32767 gives grey 127.
    std::int32_t grey = (sine[(row * 32768) / 6] * 127) / 32767;
    std::fill_n(bar.data + row * kBarWidth, kBarWidth, grey * 0x010101);
  }
}

// The entries repeat with a period of 65536, so one period is computed and
// the rest of the table copied from it.
void fillPositions(PositionTable& positions) {
  const std::uint8_t* noise = runtime::noiseTable().data;
  std::int32_t* out = positions.data;
  for (std::int32_t i = 0; i < runtime::kTableSize; ++i) {
    // k is even, so k + 1 stays within 65535. It repeats after 32768 entries, but y does not:
    // entries 0 and 32768 share x and read noise bytes 2 and 32770 for y.
    std::int32_t k = (2 * i) & 0xFFFE;
    std::int32_t u = noise[k] + 256 * noise[k + 1];
    std::int32_t x = u % 313;
    std::int32_t y = noise[(3 * i + 2) & 0xFFFF] & 0x7F;
    out[i] = (x << 16) | y;
  }
  // Whole periods are copied, so the count must be a multiple of the table size.
  for (std::int32_t start = runtime::kTableSize; start < positions.count;
       start += runtime::kTableSize) {
    std::copy_n(out, runtime::kTableSize, out + start);
  }
}

bool buildSprites(BenchState& state) {
  state.sprites = runtime::newArray<SpriteAnimation*>(kSpriteKinds);
  if (!state.sprites) return false;
  // The position here is the kind number and also selects the hue, so both lists must keep the
  // same order.
  SpriteAnimation* (*const makers[kSpriteKinds])(std::int32_t, std::int32_t) = {
      makeOrbitingDots, makeTwinBlobs, makePulsingQuads, makeDepthSortedBalls};
  for (std::int32_t kind = 0; kind < kSpriteKinds; ++kind) {
    SpriteAnimation* animation = makers[kind](kSpriteFrames, kSpriteKindHues[kind]);
    if (!animation) return false;
    (*state.sprites)[kind] = animation;
  }
  return true;
}

}  // namespace

const ClientCallbacks& benchCallbacks() { return kCallbacks; }

bool buildSceneAssets(BenchState& state) {
  state.callbacks = &kCallbacks;
  state.background = runtime::newArray<std::int32_t>(kBackgroundWidth * kBackgroundHeight);
  state.bar = runtime::newArray<std::int32_t>(kBarWidth * kBarHeight);
  state.positions = runtime::newArray<std::int32_t>(kPositionCount);
  runtime::initTextArgs(state.textArgs);
  state.textBuffer = runtime::newArray<std::int16_t>(kTextBufferSlots);
  state.liveCount = kStartLiveCount;
  state.recoveryHistory = runtime::newArray<std::int32_t>(kHistoryLength);
  state.retiredCount = kStartRetiredCount;
  if (!state.background || !state.bar || !state.positions || !state.textArgs.storage ||
      !state.textBuffer || !state.recoveryHistory) {
    return false;
  }
  fillBackground(*state.background);
  fillBar(*state.bar);
  if (!buildSprites(state)) return false;
  fillPositions(*state.positions);
  return true;
}

void fillAudio(Client*, ShortArray* block, std::int32_t count) {
  if (count <= 0) return;
  std::fill_n(block->data, count, std::int16_t{0});
}

}  // namespace vok::app
