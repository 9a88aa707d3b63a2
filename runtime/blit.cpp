#include "runtime/blit.h"

namespace vok::runtime {

namespace {

struct ClippedRect {
  std::int32_t sourceX, sourceY, width, height, destX, destY;
};

// Returns false when no pixel is covered.
bool clip(ClippedRect& r) {
  if (r.destX < 0) {
    r.width += r.destX;
    r.sourceX -= r.destX;
    r.destX = 0;
  }
  if (r.destY < 0) {
    r.height += r.destY;
    r.sourceY -= r.destY;
    r.destY = 0;
  }
  std::int32_t overX = r.destX + r.width - kFrameWidth;
  if (overX > 0) r.width -= overX;
  std::int32_t overY = r.destY + r.height - kFrameHeight;
  if (overY > 0) r.height -= overY;
  return r.height > 0 && r.width > 0;
}

}  // namespace

void blitOpaque(const IntArray& source, std::int32_t sourceStride, std::int32_t sourceX,
                std::int32_t sourceY, std::int32_t width, std::int32_t height,
                IntArray& destination, std::int32_t destX, std::int32_t destY) {
  ClippedRect r{sourceX, sourceY, width, height, destX, destY};
  if (!clip(r)) return;
  const std::int32_t* s = source.data + r.sourceY * sourceStride + r.sourceX;
  std::int32_t* d = destination.data + r.destY * kFrameWidth + r.destX;
  for (std::int32_t row = 0; row < r.height; ++row) {
    for (std::int32_t c = 0; c < r.width; ++c) d[c] = s[c];
    s += sourceStride;
    d += kFrameWidth;
  }
}

void blitTransparentPlain(const IntArray& source, std::int32_t sourceStride,
                          std::int32_t sourceX, std::int32_t sourceY, std::int32_t width,
                          std::int32_t height, IntArray& destination, std::int32_t destX,
                          std::int32_t destY) {
  ClippedRect r{sourceX, sourceY, width, height, destX, destY};
  if (!clip(r)) return;
  const std::int32_t* s = source.data + r.sourceY * sourceStride + r.sourceX;
  std::int32_t* d = destination.data + r.destY * kFrameWidth + r.destX;
  for (std::int32_t row = 0; row < r.height; ++row) {
    for (std::int32_t c = 0; c < r.width; ++c) d[c] = s[c] | ((s[c] >> 31) & d[c]);
    s += sourceStride;
    d += kFrameWidth;
  }
}

void blitTransparent(const IntArray& source, std::int32_t sourceStride, std::int32_t sourceX,
                     std::int32_t sourceY, std::int32_t width, std::int32_t height,
                     IntArray& destination, std::int32_t destX, std::int32_t destY) {
  blitTransparentPlain(source, sourceStride, sourceX, sourceY, width, height, destination, destX,
                       destY);
}

}  // namespace vok::runtime
