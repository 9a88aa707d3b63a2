// The CoreGraphics window levels (contract in coregraphics.h).
#include "platform/coregraphics.h"

CGWindowLevel CGWindowLevelForKey(CGWindowLevelKey key) {
  static constexpr CGWindowLevel kMainMenuWindowLevel = 24;
  return key == kCGMainMenuWindowLevelKey ? kMainMenuWindowLevel : kCGNormalWindowLevel;
}
