// The platform-neutral core of the host: frame layout, pacing, pointer mapping.
//
// A `FrameHost` owns the 320 x 180 frame buffer and turns display refreshes
// into logic ticks. The platform calls `frameStep` once per refresh with the
// shared input and the clock in milliseconds; the step runs the client's
// `update` once, twice (catch-up on 30-57 Hz displays) or not at all (every
// other refresh from 101 Hz), measures the display rate every 60 calls into
// `displayRate`, and calls `render`. `layoutFrame` fits the frame into a view
// at the largest whole scale, centred, turned a quarter turn in portrait.
//
// Threads: createFrameHost/layoutFrame run on the main thread before the
// display link starts; frameStep, mapPointer and clockMs run on the
// display-link thread inside the GL context lock. Nothing here allocates after
// creation, and nothing fails: an elapsed time of 0 ms between rate marks
// publishes no rate, and a view smaller than the frame gets scale 1.
#pragma once

#include <cstdint>

#include "runtime/array.h"
#include "runtime/client.h"

namespace vok::host {

using runtime::Client;
using runtime::InputState;
using runtime::IntArray;
using runtime::SharedInputState;

struct FrameHost {
  Client* client = nullptr;
  IntArray* frameBuffer = nullptr;  // 57600 pixels, stride 320
  std::int32_t offsetX = 0;         // quad's left edge in view pixels
  std::int32_t offsetY = 0;         // quad's top edge, from the top
  std::int32_t scale = 0;           // view pixels per frame pixel
  std::int32_t orientation = 0;     // 0 landscape, 3 portrait
  std::int32_t frameCount = 0;      // calls since the last rate mark
  std::int32_t markTime = 0;        // ms at the last mark; 0 = none yet
  std::int32_t catchUpCountdown = 0;
  std::int32_t catchUpPeriod = 0;   // one extra update every this many calls
  std::int32_t skipMode = 0;
  std::int32_t skipNext = 0;
  InputState* inputCopy = nullptr;
};

// quadVertices/quadTexCoords: IntArrays of 8 that layoutFrame fills. Returns
// nullptr when memory cannot be had.
FrameHost* createFrameHost(std::int32_t width, std::int32_t height, IntArray& quadVertices,
                           IntArray& quadTexCoords, Client* client);
void layoutFrame(FrameHost& host, std::int32_t width, std::int32_t height, IntArray& quadVertices,
                 IntArray& quadTexCoords);
// The frame buffer to present, or nullptr when the client stopped the call.
IntArray* frameStep(FrameHost& host, const SharedInputState& input, std::int32_t now);
void mapPointer(const FrameHost& host, const SharedInputState& input, InputState& out);
// Monotonic milliseconds.
std::uint64_t clockMs();

}  // namespace vok::host
