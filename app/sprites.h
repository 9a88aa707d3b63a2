// The four procedural sprite kinds, generated once at start-up.
//
// Each generator returns a looping animation of `count` 8 x 8 frames (row-major,
// index y * 8 + x), drawn from the installed SineTable with integer arithmetic;
// pixels not drawn stay 0xFF000000, which the transparent blit leaves see-through.
// count is 0..16384 (0 gives no frames), hue 0..255. Main thread, after the
// tables; returns nullptr when memory cannot be had.
#pragma once

#include <cstdint>

#include "runtime/array.h"

namespace vok::app {

using runtime::IntArray;
using runtime::RefArray;

using SpriteAnimation = RefArray<IntArray>;
using SpriteBank = RefArray<SpriteAnimation>;

constexpr std::int32_t kSpriteSize = 8;
constexpr std::int32_t kSpritePixels = kSpriteSize * kSpriteSize;
constexpr std::int32_t kSpriteKinds = 4;
constexpr std::int32_t kTransparentPixel = static_cast<std::int32_t>(0xFF000000u);

SpriteAnimation* newSpriteAnimation(std::int32_t count);
SpriteAnimation* makeOrbitingDots(std::int32_t count, std::int32_t hue);
SpriteAnimation* makeTwinBlobs(std::int32_t count, std::int32_t hue);
SpriteAnimation* makePulsingQuads(std::int32_t count, std::int32_t hue);
SpriteAnimation* makeDepthSortedBalls(std::int32_t count, std::int32_t hue);

}  // namespace vok::app
