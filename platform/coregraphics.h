// Stands in for the CoreGraphics window levels.
//
// Levels are the Mac's numbers, so the host's "main menu level + 1" is above
// every normal window; on Linux any level above kCGNormalWindowLevel keeps the
// window on top. Any thread.
#pragma once

#include <cstdint>

using CGWindowLevel = std::int32_t;
using CGWindowLevelKey = std::int32_t;
constexpr CGWindowLevelKey kCGNormalWindowLevelKey = 4;
constexpr CGWindowLevelKey kCGMainMenuWindowLevelKey = 8;
constexpr CGWindowLevel kCGNormalWindowLevel = 0;

CGWindowLevel CGWindowLevelForKey(CGWindowLevelKey key);
