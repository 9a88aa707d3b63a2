// Clipped rectangle copies into the 320 x 180 frame buffer.
//
// Pixels are 32-bit: red bits 0-7, green 8-15, blue 16-23; any pixel with
// bit 31 set is transparent to `blitTransparent`, which then ORs it into the
// destination (d := s | ((s >> 31) & d)), so the destination keeps its colour
// and gains the source's bits. `blitOpaque` copies every pixel as it is.
//
// Both clip the destination rectangle against 320 x 180 (moving the source
// start right/down and shrinking the rectangle) once per call; the source is
// not clipped: the caller guarantees the unclipped source rectangle lies in
// the source image and the destination holds at least 57600 pixels. The clip
// arithmetic cannot overflow, so any destination position and size, however
// far outside, draws only what lies inside the frame. Nothing is allocated,
// nothing is reported. Called from `render` on the display-link thread; no
// locks. The only state is the choice of copy loops, made once on first use.
//
// Speed: an unclipped 8 x 8 transparent blit (the sprite case) and every
// other transparent rectangle use vector loops chosen for the CPU at run
// time (AVX2 where present, SSE2 on any x86-64, plain loops elsewhere); their
// results are bit-identical to `blitTransparentPlain`, including where the
// source overlaps the destination (then the plain loop runs).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runtime/array.h"

namespace vok::runtime {

constexpr std::int32_t kFrameWidth = 320;
constexpr std::int32_t kFrameHeight = 180;
constexpr std::int32_t kFramePixels = kFrameWidth * kFrameHeight;

// The 320 x 180 picture, stride 320, row 0 at the top.
using FrameBuffer = IntArray;

void blitOpaque(const IntArray& source, std::int32_t sourceStride, std::int32_t sourceX,
                std::int32_t sourceY, std::int32_t width, std::int32_t height,
                IntArray& destination, std::int32_t destX, std::int32_t destY);

inline void blitTransparent(const IntArray& source, std::int32_t sourceStride,
                            std::int32_t sourceX, std::int32_t sourceY, std::int32_t width,
                            std::int32_t height, IntArray& destination, std::int32_t destX,
                            std::int32_t destY);

// The general path of blitTransparent alone, without any fast path: the
// reference the fast paths are checked against, and a benchmark row.
void blitTransparentPlain(const IntArray& source, std::int32_t sourceStride,
                          std::int32_t sourceX, std::int32_t sourceY, std::int32_t width,
                          std::int32_t height, IntArray& destination, std::int32_t destX,
                          std::int32_t destY);

namespace detail {

// The sprite case's copy loop in use: 8 x 8 pixels from source (rows
// sourceStride apart) onto destination (rows 320 apart), both unclipped.
using SpriteLoop = void (*)(const std::int32_t* source, std::int32_t sourceStride,
                            std::int32_t* destination);
extern std::atomic<SpriteLoop> spriteLoop;

// blitTransparent for everything but the unclipped 8 x 8 rectangle.
void blitTransparentGeneral(const IntArray& source, std::int32_t sourceStride,
                            std::int32_t sourceX, std::int32_t sourceY, std::int32_t width,
                            std::int32_t height, IntArray& destination, std::int32_t destX,
                            std::int32_t destY);

}  // namespace detail

// Inline, so that the sprite case costs its caller one test and one call of
// the copy loop chosen for the CPU.
inline void blitTransparent(const IntArray& source, std::int32_t sourceStride,
                            std::int32_t sourceX, std::int32_t sourceY, std::int32_t width,
                            std::int32_t height, IntArray& destination, std::int32_t destX,
                            std::int32_t destY) {
  constexpr std::int32_t kSprite = 8;
  constexpr auto kMaxX = static_cast<std::uint32_t>(kFrameWidth - kSprite);
  constexpr auto kMaxY = static_cast<std::uint32_t>(kFrameHeight - kSprite);
  auto x = static_cast<std::uint32_t>(destX), y = static_cast<std::uint32_t>(destY);
  if (width == kSprite && height == kSprite && x <= kMaxX && y <= kMaxY) {
    detail::spriteLoop.load(std::memory_order_relaxed)(
        source.data + (static_cast<std::ptrdiff_t>(sourceY) * sourceStride + sourceX), sourceStride,
        destination.data + (y * kFrameWidth + x));
    return;
  }
  detail::blitTransparentGeneral(source, sourceStride, sourceX, sourceY, width, height,
                                 destination, destX, destY);
}

// The copy loops behind blitTransparent. Tests and benchmarks may switch
// between them; the program never does.
enum class BlitPath : std::int32_t { portable, sse2, avx2 };

bool blitPathAvailable(BlitPath path);
// The loops in use (chosen for the CPU on the first blit unless set).
BlitPath blitPathInUse();
// Switches to path; returns false, changing nothing, when the CPU lacks it.
bool useBlitPath(BlitPath path);

}  // namespace vok::runtime
