#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/sprites.h"
#include "runtime/tables.h"

namespace vok::app {
namespace {

// A frame as 8 rows of 8 characters; '.' is the transparent 0xFF000000, every
// other character a colour from the case's legend.
struct FrameCase {
  const char* name;
  SpriteAnimation* (*make)(std::int32_t, std::int32_t);
  std::int32_t hue;
  std::int32_t frame;
  std::map<char, std::int32_t> legend;
  std::vector<std::string> rows;
};

std::string describe(const IntArray& frame) {
  std::string out;
  char buffer[16];
  for (std::int32_t y = 0; y < kSpriteSize; ++y) {
    for (std::int32_t x = 0; x < kSpriteSize; ++x) {
      std::snprintf(buffer, sizeof buffer, " %08X", static_cast<unsigned>(frame[y * 8 + x]));
      out += buffer;
    }
    out += '\n';
  }
  return out;
}

class SpriteFrames : public ::testing::TestWithParam<FrameCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(runtime::ensureTables()); }
};

TEST_P(SpriteFrames, MatchTheListedPixels) {
  const FrameCase& c = GetParam();
  runtime::BlockList memory;
  runtime::BlockListScope scope(memory);
  SpriteAnimation* animation = c.make(64, c.hue);
  ASSERT_NE(animation, nullptr);
  ASSERT_EQ(animation->count, 64);
  const IntArray& frame = *(*animation)[c.frame];
  ASSERT_EQ(frame.count, 64);
  for (std::int32_t y = 0; y < 8; ++y) {
    for (std::int32_t x = 0; x < 8; ++x) {
      char key = c.rows[y][x];
      std::int32_t want = key == '.' ? kTransparentPixel : c.legend.at(key);
      ASSERT_EQ(static_cast<std::uint32_t>(frame[y * 8 + x]), static_cast<std::uint32_t>(want))
          << c.name << " pixel (" << x << ", " << y << ")\ngot frame:\n" << describe(frame);
    }
  }
}

const std::vector<std::string> kTwinBlobsFrame0 = {
    "...##...", ".######.", ".######.", "########",
    "########", ".######.", ".######.", "...##...",
};

INSTANTIATE_TEST_SUITE_P(
    ListedFrames, SpriteFrames,
    ::testing::Values(
        // f 255 puts the dots 2 pixels out: v 100 below, 150 right, 200 above, 250 left.
        FrameCase{"dots frame 0", makeOrbitingDots, 0, 0,
                  {{'4', 0x000064}, {'6', 0x000096}, {'8', 0x0000C8}, {'a', 0x0000FA}},
                  {"........", "...88...", "...88...", ".aa..66.", ".aa..66.", "...44...",
                   "...44...", "........"}},
        // Centres (3, 3) and (4, 4), v 200.
        FrameCase{"blobs frame 0", makeTwinBlobs, 41, 0, {{'#', 0x00C0C8}}, kTwinBlobsFrame0},
        // The first half ends at frame 32 (i <= count / 2), where s is 0 again.
        FrameCase{"blobs frame 32", makeTwinBlobs, 41, 32, {{'#', 0x00C0C8}}, kTwinBlobsFrame0},
        // Centres (1, 1) and (6, 6), v 150.
        FrameCase{"blobs frame 16", makeTwinBlobs, 41, 16, {{'#', 0x009096}},
                  {"###.....", "####....", "####....", ".####...", "...####.", "....####",
                   "....####", ".....###"}},
        // Second branch: centres (5, 2) and (2, 5), v 165.
        FrameCase{"blobs frame 40", makeTwinBlobs, 41, 40, {{'#', 0x009FA5}},
                  {"....##..", "..#####.", ".#######", ".#######", "#######.", "#######.",
                   ".#####..", "..##...."}},
        // Square sizes 2, 4, 2, 1 for j = 0..3.
        FrameCase{"quads frame 0", makePulsingQuads, 93, 0,
                  {{'a', 0x29FA00}, {'b', 0x1DAE00}, {'c', 0x106400}},
                  {"....aaaa", "....aaaa", "..bbaaaa", "..bbaaaa", "...cbb..", "....bb..",
                   "........", "........"}},
        // Draw order 2, 1, 3, 0; ball 2 lies under ball 0.
        FrameCase{"balls frame 0", makeDepthSortedBalls, 145, 0,
                  {{'a', 0xA86900}, {'b', 0xF39700}},
                  {".....aa.", "....aaaa", "...bbaaa", "..bbbba.", "..bbbb..", "..abba..",
                   "..aaaa..", "...aa..."}}));

TEST(SpriteGenerators, CountZeroGivesNoFrames) {
  ASSERT_TRUE(runtime::ensureTables());
  runtime::BlockList memory;
  runtime::BlockListScope scope(memory);
  for (auto make : {makeOrbitingDots, makeTwinBlobs, makePulsingQuads, makeDepthSortedBalls}) {
    SpriteAnimation* animation = make(0, 0);
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->count, 0);
  }
}

TEST(SpriteGenerators, NewAnimationIsAllTransparent) {
  runtime::BlockList memory;
  runtime::BlockListScope scope(memory);
  SpriteAnimation* animation = newSpriteAnimation(3);
  ASSERT_NE(animation, nullptr);
  ASSERT_EQ(animation->count, 3);
  for (IntArray* frame : *animation) {
    ASSERT_EQ(frame->count, 64);
    for (std::int32_t pixel : *frame) EXPECT_EQ(pixel, kTransparentPixel);
  }
}

// The largest count keeps every angle within 32 bits and every shape inside
// its frame (ASan and UBSan watch the writes); only the top byte 0 colours
// and the transparent value appear.
TEST(SpriteGenerators, LargestCountStaysInsideFrames) {
  ASSERT_TRUE(runtime::ensureTables());
  runtime::BlockList memory;
  runtime::BlockListScope scope(memory);
  for (auto make : {makeOrbitingDots, makeTwinBlobs, makePulsingQuads, makeDepthSortedBalls}) {
    SpriteAnimation* animation = make(16384, 200);
    ASSERT_NE(animation, nullptr);
    ASSERT_EQ(animation->count, 16384);
    for (IntArray* frame : *animation) {
      for (std::int32_t pixel : *frame) {
        ASSERT_TRUE(pixel == kTransparentPixel || (pixel & 0xFF000000) == 0) << pixel;
      }
    }
  }
}

}  // namespace
}  // namespace vok::app
