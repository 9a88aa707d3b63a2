// How the 320 x 180 frame fits a view: the largest whole-number scale at
// which it fits, centred.
//
// The host sizes its window and lays out its quad with it; the readout tool
// finds the frame inside a grabbed window with it. Pure functions, any
// thread; a view smaller than the frame gets scale 0, which each caller
// handles (the host shows the frame at scale 1, cropped; the readout tool
// reports that it cannot read the window).
#pragma once

#include <algorithm>
#include <cstdint>

#include "runtime/blit.h"

namespace vok::host {

using runtime::kFrameHeight;
using runtime::kFrameWidth;

// The largest whole scale at which a frameWidth x frameHeight picture fits
// inside width x height.
constexpr std::int32_t wholeScale(std::int32_t width, std::int32_t height,
                                  std::int32_t frameWidth = kFrameWidth,
                                  std::int32_t frameHeight = kFrameHeight) {
  return std::min(width / frameWidth, height / frameHeight);
}

struct FrameFit {
  std::int32_t scale = 0;
  std::int32_t left = 0;  // the frame's first column in view pixels
  std::int32_t top = 0;   // its first row, from the top
};

// The landscape frame at its whole scale, centred in width x height.
constexpr FrameFit fitFrame(std::int32_t width, std::int32_t height) {
  std::int32_t scale = wholeScale(width, height);
  return {scale, (width - kFrameWidth * scale) / 2, (height - kFrameHeight * scale) / 2};
}

}  // namespace vok::host
