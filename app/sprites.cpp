/*
 * Draws the four sprite kinds into 8 x 8 frames. Each maker gets a set of transparent frames from
 * newSpriteAnimation, then calls its draw function once per frame, which paints only the opaque
 * pixels. All motion comes from sines of the frame's angle, and the frames together cover one full
 * turn, so the last leads back into the first. The draw functions keep their own coordinates
 * inside the frame.
 */
#include "app/sprites.h"

#include <algorithm>

#include "runtime/tables.h"

namespace vok::app {

namespace {

using runtime::rescale;

// The mask wraps the angle to one turn, so callers may add quarter turns freely: 0x10000 + 0x4000
// reads entry 0x4000.
std::int32_t sineAt(std::int32_t angle) { return runtime::sineTable()[angle & 0xFFFF]; }

std::int32_t colour(std::int32_t hue, std::int32_t v) { return runtime::hsvToPixel(hue, 255, v); }

// x and y must both be 0 to 7; an x of 8 would land on the first pixel of the next row.
void put(IntArray& frame, std::int32_t x, std::int32_t y, std::int32_t pixel) {
  frame[y * kSpriteSize + x] = pixel;
}

// Angle of frame i: (i * 65536) / count, exact in 32 bits for count <= 16384.
std::int32_t frameAngle(std::int32_t i, std::int32_t count) { return (i * 65536) / count; }

void drawOrbitingDots(IntArray& frame, std::int32_t theta, std::int32_t hue) {
  // f / 128 is the orbit radius, from about 1 to just under 3 pixels as the sine goes from -32767
  // to 32767. Each dot also covers the column and row before its own, so it spans at most 0 to 7.
  std::int32_t f = (sineAt(theta) + 65534) / 256;
  for (std::int32_t j = 0; j < 4; ++j) {
    std::int32_t phi = theta + j * 0x4000;
    // A quarter turn ahead of the column's sine makes this the cosine, which turns the pair into a
    // circle.
    std::int32_t row = 4 + rescale((sineAt(phi + 0x4000) * f) / 128);
    std::int32_t col = 4 + rescale((sineAt(phi) * f) / 128);
    std::int32_t pixel = colour(hue, 100 + 50 * j);
    put(frame, col, row, pixel);
    put(frame, col - 1, row, pixel);
    put(frame, col, row - 1, pixel);
    put(frame, col - 1, row - 1, pixel);
  }
}

struct Point {
  std::int32_t x, y;
};

// (1 - d/16)^4 in 1/4096 for the distance d from (x, y) to c.
std::uint32_t blobFalloff(std::int32_t x, std::int32_t y, Point c) {
  std::int32_t dx = x - c.x, dy = y - c.y;
  // The factor 65536 under the root gives the distance in 1/256 pixel, so 16 pixels is 4096. At
  // distance 4, d is 1024, f 3072, f2 2304 and the result 1296.
  std::int32_t d = runtime::isqrt((dx * dx + dy * dy) * 65536);
  auto f = static_cast<std::uint32_t>(std::max(0, 4096 - d));
  std::uint32_t f2 = (f * f) >> 12;
  return (f2 * f2) >> 12;
}

void drawTwinBlobs(IntArray& frame, std::int32_t i, std::int32_t count, std::int32_t hue) {
  std::int32_t s = sineAt(frameAngle(i, count));
  Point a, b;
  std::int32_t v;
  // The sine is not negative in the first half and not positive in the second, so in both the
  // centres part and return, first along one diagonal, then along the other. The change falls
  // where the sine is near zero and the blobs lie together. Brightness dips from 200 towards 150
  // in each half.
  if (i <= count / 2) {
    std::int32_t ca = rescale(98301 - 2 * s), cb = rescale(131067 + 2 * s);
    a = {ca, ca};
    b = {cb, cb};
    v = 200 - rescale(50 * s);
  } else {
    std::int32_t p = rescale(131067 - 2 * s), q = rescale(98301 + 2 * s);
    a = {p, q};
    b = {q, p};
    v = 200 + rescale(50 * s);
  }
  std::int32_t pixel = colour(hue, v);
  for (std::int32_t y = 0; y < kSpriteSize; ++y) {
    for (std::int32_t x = 0; x < kSpriteSize; ++x) {
      // The sum lets the blobs merge: a pixel 3 away from both centres scores 1785 + 1785 = 3570
      // and is drawn, one 4 away from both scores 2592 and is not.
      if (blobFalloff(x, y, a) + blobFalloff(x, y, b) > 2816) put(frame, x, y, pixel);
    }
  }
}

void drawPulsingQuads(IntArray& frame, std::int32_t i, std::int32_t count, std::int32_t hue) {
  // Quadrant of square j: top-left, top-right, bottom-right, bottom-left.
  constexpr Point kQuadrant[4] = {{-1, -1}, {0, -1}, {0, 0}, {-1, 0}};
  for (std::int32_t j = 0; j < 4; ++j) {
    // Each square runs a quarter of the loop ahead of the one before, 16 frames when count is 64.
    // The index may pass count, but at count 16384 it reaches at most 28671, whose product with
    // 65536 still fits.
    std::int32_t phi = frameAngle(i + (j * count) / 4, count);
    std::int32_t b = (sineAt(phi) + 32767) / 2;
    // The side is at least 1, so no square vanishes, and at most 4, which just fills its quadrant.
    std::int32_t n = rescale(3 * b) + 1;
    std::int32_t pixel = colour(hue, (150 * b) / 32767 + 100);
    std::int32_t left = 4 + n * kQuadrant[j].x, top = 4 + n * kQuadrant[j].y;
    for (std::int32_t y = top; y < top + n; ++y) {
      for (std::int32_t x = left; x < left + n; ++x) put(frame, x, y, pixel);
    }
  }
}

struct Ball {
  std::int32_t x, y, z;
};

void drawDepthSortedBalls(IntArray& frame, std::int32_t theta, std::int32_t hue) {
  // The 12 pixels of a rounded 4 x 4 ball, as offsets from its box corner.
  constexpr Point kShape[12] = {{1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1},
                                {0, 2}, {1, 2}, {2, 2}, {3, 2}, {1, 3}, {2, 3}};
  std::int32_t s[4];
  for (std::int32_t k = 0; k < 4; ++k) s[k] = sineAt(theta + k * 0x4000);
  // Depth runs from 30 to 130. Each ball takes it from the sine a quarter turn ahead of its
  // movement, so it crosses the middle in front one way and behind the other.
  auto depth = [](std::int32_t sv) { return 80 + (50 * sv) / 32767; };
  const Ball balls[4] = {
      {2 + rescale(2 * s[0]), 2, depth(s[1])},
      {2, 2 + rescale(2 * s[1]), depth(s[2])},
      {2 + rescale(2 * s[2]), 2 + rescale(2 * s[2]), depth(s[3])},
      {2 - rescale(2 * s[3]), 2 + rescale(2 * s[3]), depth(s[0])},
  };
  std::int32_t order[4] = {0, 1, 2, 3};
  // Three passes are enough to sort four balls by rising z. The larger z is drawn last, on top,
  // and is also brighter: 130 gives 243, 30 gives 93.
  for (std::int32_t pass = 0; pass < 3; ++pass) {
    for (std::int32_t k = 1; k < 4; ++k) {
      if (balls[order[k]].z < balls[order[k - 1]].z) std::swap(order[k], order[k - 1]);
    }
  }
  for (std::int32_t ball : order) {
    const Ball& b = balls[ball];
    std::int32_t pixel = colour(hue, (3 * b.z) / 2 + 48);
    for (Point o : kShape) put(frame, b.x + o.x, b.y + o.y, pixel);
  }
}

}  // namespace

SpriteAnimation* newSpriteAnimation(std::int32_t count) {
  SpriteAnimation* animation = runtime::newArray<IntArray*>(count);
  if (!animation) return nullptr;
  // One failed frame fails the whole animation, so a caller never sees a set with gaps.
  for (IntArray*& frame : *animation) {
    frame = runtime::newArray<std::int32_t>(kSpritePixels);
    if (!frame) return nullptr;
    std::fill(frame->begin(), frame->end(), kTransparentPixel);
  }
  return animation;
}

SpriteAnimation* makeOrbitingDots(std::int32_t count, std::int32_t hue) {
  SpriteAnimation* animation = newSpriteAnimation(count);
  if (!animation) return nullptr;
  for (std::int32_t i = 0; i < count; ++i) {
    drawOrbitingDots(*(*animation)[i], frameAngle(i, count), hue);
  }
  return animation;
}

SpriteAnimation* makeTwinBlobs(std::int32_t count, std::int32_t hue) {
  SpriteAnimation* animation = newSpriteAnimation(count);
  if (!animation) return nullptr;
  // Passes the index rather than an angle, because the drawing must know which half of the loop it
  // is in.
  for (std::int32_t i = 0; i < count; ++i) drawTwinBlobs(*(*animation)[i], i, count, hue);
  return animation;
}

SpriteAnimation* makePulsingQuads(std::int32_t count, std::int32_t hue) {
  SpriteAnimation* animation = newSpriteAnimation(count);
  if (!animation) return nullptr;
  for (std::int32_t i = 0; i < count; ++i) drawPulsingQuads(*(*animation)[i], i, count, hue);
  return animation;
}

SpriteAnimation* makeDepthSortedBalls(std::int32_t count, std::int32_t hue) {
  SpriteAnimation* animation = newSpriteAnimation(count);
  if (!animation) return nullptr;
  for (std::int32_t i = 0; i < count; ++i) {
    drawDepthSortedBalls(*(*animation)[i], frameAngle(i, count), hue);
  }
  return animation;
}

}  // namespace vok::app
