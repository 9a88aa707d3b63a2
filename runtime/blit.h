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
// the source image and the destination holds at least 57600 pixels. Nothing
// is allocated, nothing is reported. Called from `render` on the display-link
// thread; no locks, no state.
#pragma once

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

void blitTransparent(const IntArray& source, std::int32_t sourceStride, std::int32_t sourceX,
                     std::int32_t sourceY, std::int32_t width, std::int32_t height,
                     IntArray& destination, std::int32_t destX, std::int32_t destY);

// The general path of blitTransparent alone, without any fast path: the
// reference the fast paths are checked against, and a benchmark row.
void blitTransparentPlain(const IntArray& source, std::int32_t sourceStride,
                          std::int32_t sourceX, std::int32_t sourceY, std::int32_t width,
                          std::int32_t height, IntArray& destination, std::int32_t destX,
                          std::int32_t destY);

}  // namespace vok::runtime
