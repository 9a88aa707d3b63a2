// The window's scale on the main screen.
#include <gtest/gtest.h>

#include "host/mac/presentation.h"

namespace vok::host::mac {
namespace {

TEST(FrameScale, LargestWholeMultipleOfTheFrameThatFits) {
  struct Case {
    double width, height;
    std::int32_t want;
  } cases[] = {
      {1920, 1080, 6},
      {1440, 900, 4},   // 900 / 180 = 5, but 1440 / 320 = 4.5
      {2560, 1440, 8},
      {1280, 800, 4},
      {320, 180, 1},
      {639.9, 359.9, 1},
      {300, 100, 1},    // smaller than the frame: still scale 1
      {0, 0, 1},        // no main screen
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frameScale(NSMakeRect(0, 0, c.width, c.height)), c.want) << c.width << " x " << c.height;
  }
}

}  // namespace
}  // namespace vok::host::mac
