/*
 * Checks the pixel copies into the 320 x 180 frame on every copy loop the CPU can run. A table of
 * clipped rectangles and a few single pixels have their results worked out by hand, while random
 * rectangles and overlapping copies are compared with a plain loop. The copy loop in use is state
 * shared by the whole process, so the fixture saves it, switches it for each pass, and puts it
 * back. Random tests start from fixed seeds inside each pass, so all loops meet the same cases.
 */
#include "runtime/blit.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vok::runtime {
namespace {

using Pixels = std::vector<std::int32_t>;

// The view points into the vector and owns nothing. The vector must outlive it and must not be
// resized while it is in use.
IntArray viewOf(Pixels& pixels) { return IntArray{static_cast<std::int32_t>(pixels.size()), pixels.data()}; }

constexpr std::int32_t kSentinel = 0x00123456;
// Frames in these tests carry two rows more than the blits may touch, which
// must come out unchanged.
constexpr std::int32_t kGuardRows = 2;
// 57600 frame pixels and 2 * 320 = 640 more. A blit that runs past the bottom of the frame lands
// in those rows and is seen, instead of writing outside the vector.
constexpr std::int32_t kGuardedPixels = kFramePixels + kGuardRows * kFrameWidth;

// Runs body once per copy loop this CPU has, and restores the first choice.
class BlitTest : public ::testing::Test {
 protected:
  // Switching loops affects the whole process, so without this pair the tests that follow would
  // run on whichever loop came last.
  void SetUp() override { initial_ = blitPathInUse(); }
  void TearDown() override { useBlitPath(initial_); }

  template <typename Body>
  void forEachPath(Body body) {
    for (BlitPath path : {BlitPath::portable, BlitPath::sse2, BlitPath::avx2}) {
      // A loop the CPU lacks is turned down and skipped.
      if (!useBlitPath(path)) continue;
      // Adds the loop's number to any failure reported from the body, which itself does not know
      // which loop is running.
      SCOPED_TRACE("path " + std::to_string(static_cast<int>(path)));
      // A return or a failed ASSERT inside the body ends only this pass; the remaining loops still
      // run.
      body();
    }
  }

 private:
  BlitPath initial_ = BlitPath::portable;
};

using BlitFunction = void (*)(const IntArray&, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                              std::int32_t, IntArray&, std::int32_t, std::int32_t);

// The three blits take the same arguments, and for opaque source pixels they must give the same
// picture, so one table of expectations serves them all.
const struct {
  const char* name;
  BlitFunction blit;
} kBlits[] = {
    {"blitOpaque", blitOpaque},
    {"blitTransparent", blitTransparent},
    {"blitTransparentPlain", blitTransparentPlain},
};

struct ClipCase {
  const char* name;
  std::int32_t sourceWidth, sourceHeight;  // the source image; its stride is its width
  // The rectangle as the caller asks for it, before clipping. Its size may be zero or negative,
  // and its position may be anywhere in the 32-bit range.
  std::int32_t sourceX, sourceY, width, height, destX, destY;
  // What must be written: destination columns x0..x1-1, rows y0..y1-1, from
  // the source pixel (fromX, fromY) onward. x0 == x1 means nothing.
  std::int32_t x0, x1, y0, y1, fromX, fromY;
};

// An 8 x 8 blit at (-3, -5) covers columns -3 to 4 and rows -5 to 2. Columns 0 to 4 and rows 0 to
// 2 are left, hence 0, 5, 0, 3, and the first pixel written is source pixel (3, 5).
const ClipCase kClipCases[] = {
    {"8x8 inside", 8, 8, 0, 0, 8, 8, 100, 60, 100, 108, 60, 68, 0, 0},
    {"8x8 at the last unclipped corner", 8, 8, 0, 0, 8, 8, 312, 172, 312, 320, 172, 180, 0, 0},
    {"8x8 at destX -3", 8, 8, 0, 0, 8, 8, -3, 20, 0, 5, 20, 28, 3, 0},
    {"8x8 at destY 176", 8, 8, 0, 0, 8, 8, 40, 176, 40, 48, 176, 180, 0, 0},
    {"8x8 at destY 180", 8, 8, 0, 0, 8, 8, 40, 180, 0, 0, 0, 0, 0, 0},
    {"8x8 at destX 313", 8, 8, 0, 0, 8, 8, 313, 10, 313, 320, 10, 18, 0, 0},
    {"8x8 at destX 316", 8, 8, 0, 0, 8, 8, 316, 10, 316, 320, 10, 18, 0, 0},
    {"8x8 at (-3, -5)", 8, 8, 0, 0, 8, 8, -3, -5, 0, 5, 0, 3, 3, 5},
    {"8x8 at (317, 178)", 8, 8, 0, 0, 8, 8, 317, 178, 317, 320, 178, 180, 0, 0},
    {"640x7 bar at (0, 50)", 640, 7, 0, 0, 640, 7, 0, 50, 0, 320, 50, 57, 0, 0},
    {"full screen from (159, 89) of 640x360", 640, 360, 159, 89, 320, 180, 0, 0, 0, 320, 0, 180, 159, 89},
    {"full screen from (0, 0) of 640x360", 640, 360, 0, 0, 320, 180, 0, 0, 0, 320, 0, 180, 0, 0},
    {"sub-rectangle of a larger source", 32, 32, 5, 7, 10, 6, 300, 100, 300, 310, 100, 106, 5, 7},
    {"sub-rectangle clipped left and top", 32, 32, 5, 7, 10, 6, -4, -2, 0, 6, 0, 4, 9, 9},
    {"width 0", 8, 8, 0, 0, 0, 8, 10, 10, 0, 0, 0, 0, 0, 0},
    {"height 0", 8, 8, 0, 0, 8, 0, 10, 10, 0, 0, 0, 0, 0, 0},
    {"negative width", 8, 8, 0, 0, -3, 8, 10, 10, 0, 0, 0, 0, 0, 0},
    {"negative height", 8, 8, 0, 0, 8, -3, 10, 10, 0, 0, 0, 0, 0, 0},
    {"destX 320", 8, 8, 0, 0, 8, 8, 320, 10, 0, 0, 0, 0, 0, 0},
    {"destX + width 0", 8, 8, 0, 0, 8, 8, -8, 10, 0, 0, 0, 0, 0, 0},
    {"destY + height 0", 8, 8, 0, 0, 8, 8, 10, -8, 0, 0, 0, 0, 0, 0},
    {"destX -7 keeps one column", 8, 8, 0, 0, 8, 8, -7, 10, 0, 1, 10, 18, 7, 0},
    // Far outside: 32-bit clip arithmetic would wrap here and write outside the frame.
    {"destX INT32_MAX", 8, 8, 0, 0, 8, 8, INT32_MAX, 10, 0, 0, 0, 0, 0, 0},
    {"destY INT32_MAX", 8, 8, 0, 0, 8, 8, 10, INT32_MAX, 0, 0, 0, 0, 0, 0},
    {"destX INT32_MAX - 4", 8, 8, 0, 0, 8, 8, INT32_MAX - 4, 10, 0, 0, 0, 0, 0, 0},
    {"destY INT32_MAX - 4", 8, 8, 0, 0, 8, 8, 10, INT32_MAX - 4, 0, 0, 0, 0, 0, 0},
    {"destX INT32_MIN", 8, 8, 0, 0, 8, 8, INT32_MIN, 10, 0, 0, 0, 0, 0, 0},
    {"destY INT32_MIN", 8, 8, 0, 0, 8, 8, 10, INT32_MIN, 0, 0, 0, 0, 0, 0},
    {"destX INT32_MIN, width INT32_MIN", 8, 8, 0, 0, INT32_MIN, 8, INT32_MIN, 10, 0, 0, 0, 0, 0, 0},
    {"destX INT32_MAX - 100, width 400", 400, 8, 0, 0, 400, 8, INT32_MAX - 100, 10, 0, 0, 0, 0, 0, 0},
    {"destY INT32_MAX - 100, height 400", 8, 400, 0, 0, 8, 400, 10, INT32_MAX - 100, 0, 0, 0, 0, 0, 0},
    {"destX INT32_MIN + 5, width -10", 8, 8, 0, 0, -10, 8, INT32_MIN + 5, 10, 0, 0, 0, 0, 0, 0},
    {"destY INT32_MIN + 5, height -10", 8, 8, 0, 0, 8, -10, 10, INT32_MIN + 5, 0, 0, 0, 0, 0, 0},
};

// Source pixels are distinct and opaque, so every blit writes them as they are.
Pixels numberedSource(std::int32_t width, std::int32_t height) {
  Pixels source(static_cast<std::size_t>(width) * height);
  // The values stay far below 0x80000000, so the bit that marks a pixel transparent is never set.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::int32_t>(0x00100000 + i);
  return source;
}

TEST_F(BlitTest, ClippingCases) {
  forEachPath([&] {
    for (const ClipCase& c : kClipCases) {
      Pixels source = numberedSource(c.sourceWidth, c.sourceHeight);
      IntArray sourceView = viewOf(source);
      for (const auto& b : kBlits) {
        // A new frame for each blit, so nothing written by the previous one can hide a missing
        // pixel.
        Pixels frame(kGuardedPixels, kSentinel);
        IntArray frameView = viewOf(frame);
        b.blit(sourceView, c.sourceWidth, c.sourceX, c.sourceY, c.width, c.height, frameView, c.destX,
               c.destY);
        int wrong = 0;
        // The rows run on into the two guard rows, 180 and 181, which no case covers. Three wrong
        // pixels end the search, to keep a broken blit from flooding the output.
        for (std::int32_t y = 0; y < kFrameHeight + kGuardRows && wrong < 3; ++y) {
          for (std::int32_t x = 0; x < kFrameWidth && wrong < 3; ++x) {
            // For cases that must write nothing x0 equals x1, so this is never true and the whole
            // frame must still hold the sentinel.
            bool covered = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
            // In the (-3, -5) case frame pixel (0, 0) wants source index 5 * 8 + 3 = 43, which
            // holds 0x0010002B.
            std::int32_t want =
                covered ? source[(c.fromY + y - c.y0) * c.sourceWidth + c.fromX + x - c.x0] : kSentinel;
            std::int32_t got = frame[y * kFrameWidth + x];
            if (got != want) {
              ++wrong;
              ADD_FAILURE() << c.name << ", " << b.name << ": pixel (" << x << ", " << y << ") got 0x"
                            << std::hex << got << " want 0x" << want;
            }
          }
        }
      }
    }
  });
}

// A source pixel with bit 31 clear replaces the destination. With bit 31 set the two are combined
// by OR: 0x800000FF over 0x00AABB00 gives 0x80AABBFF.
TEST_F(BlitTest, TransparencyRule) {
  const struct {
    std::uint32_t source, destination, want;
  } cases[] = {
      {0x000000FF, 0x00AABBCC, 0x000000FF},
      {0x80000000, 0x00AABBCC, 0x80AABBCC},
      {0xFF000000, 0x00AABBCC, 0xFFAABBCC},
      {0x800000FF, 0x00AABB00, 0x80AABBFF},
      {0x7FFFFFFF, 0x00AABBCC, 0x7FFFFFFF},  // bits 24-30 alone do not make a pixel transparent
      {0x80000000, 0x80000001, 0x80000001},
  };
  forEachPath([&] {
    for (const auto& c : cases) {
      // One pixel through the general path, and a whole 8 x 8 sprite of it.
      for (std::int32_t size : {1, 8}) {
        Pixels source(static_cast<std::size_t>(size) * size, static_cast<std::int32_t>(c.source));
        IntArray sourceView = viewOf(source);
        Pixels frame(kFramePixels, static_cast<std::int32_t>(c.destination));
        IntArray frameView = viewOf(frame);
        blitTransparent(sourceView, size, 0, 0, size, size, frameView, 17, 23);
        // Looks at the last pixel of the square, (24, 30) for size 8, which is right only if the
        // copy reached the end of the last row.
        std::uint32_t got = static_cast<std::uint32_t>(frame[(23 + size - 1) * kFrameWidth + 17 + size - 1]);
        EXPECT_EQ(got, c.want) << std::hex << "source 0x" << c.source << " over 0x" << c.destination
                               << ", size " << std::dec << size;
      }
    }
  });
}

// The opaque copy ignores bit 31: 0x80000000 arrives as it is, where blitTransparent would give
// 0x80AABBCC. The pixel just left of the destination must keep its old value.
TEST_F(BlitTest, OpaqueCopiesTransparentPixelsUnchanged) {
  Pixels source(64, static_cast<std::int32_t>(0x80000000u));
  IntArray sourceView = viewOf(source);
  Pixels frame(kFramePixels, 0x00AABBCC);
  IntArray frameView = viewOf(frame);
  blitOpaque(sourceView, 8, 0, 0, 8, 8, frameView, 3, 4);
  EXPECT_EQ(static_cast<std::uint32_t>(frame[4 * kFrameWidth + 3]), 0x80000000u);
  EXPECT_EQ(frame[4 * kFrameWidth + 2], 0x00AABBCC);
}

struct RandomCase {
  std::int32_t stride, rows, sourceX, sourceY, width, height, destX, destY;
};

// Prints everything needed to repeat a failing random case by hand.
std::string describe(const RandomCase& c) {
  return "stride " + std::to_string(c.stride) + " rows " + std::to_string(c.rows) + " source (" +
         std::to_string(c.sourceX) + ", " + std::to_string(c.sourceY) + ") size " + std::to_string(c.width) +
         "x" + std::to_string(c.height) + " at (" + std::to_string(c.destX) + ", " + std::to_string(c.destY) +
         ")";
}

// Half sprite-shaped (8 x 8 frames, anywhere around the frame), half any
// rectangle of a source of any shape, in or out of the frame.
RandomCase randomCase(std::mt19937& rng) {
  // Both ends are included.
  auto in = [&](std::int32_t lo, std::int32_t hi) { return std::uniform_int_distribution<std::int32_t>(lo, hi)(rng); };
  RandomCase c{};
  if (in(0, 1) == 0) {
    // From -9, where the sprite ends one column short of the frame, to 321, just past its right
    // edge. Values in braces are evaluated from left to right, so the column is always drawn
    // before the row.
    c = RandomCase{8, 8, 0, 0, 8, 8, in(-9, 321), in(-9, 181)};
    return c;
  }
  c.stride = in(1, 700);
  c.rows = in(1, 300);
  // The size is drawn before the position, so that the rectangle always fits inside the source.
  // Only the destination may lie outside its picture. Sizes of zero are included.
  c.width = in(0, c.stride);
  c.height = in(0, c.rows);
  c.sourceX = in(0, c.stride - c.width);
  c.sourceY = in(0, c.rows - c.height);
  c.destX = in(-c.width - 5, kFrameWidth + 5);
  c.destY = in(-c.height - 5, kFrameHeight + 5);
  return c;
}

// Random pixels, about half of them transparent, drawn once: pictures are
// slices of it at random offsets, which keeps thousands of cases quick.
const Pixels& randomPool() {
  // Built on first use and then shared by all tests, with its own generator, so it does not
  // disturb the sequence of the caller's.
  static const Pixels pool = [] {
    std::mt19937 rng(1);
    // The pool's 230400 pixels must cover the largest picture asked for, a source of 700 x 300 =
    // 210000. Raise this together with the limits in randomCase().
    Pixels pixels(4 * kFramePixels);
    for (auto& p : pixels) p = static_cast<std::int32_t>(rng());
    return pixels;
  }();
  return pool;
}

// The count must not exceed the pool's size, since the unsigned subtraction below would wrap
// round.
Pixels randomPixels(std::mt19937& rng, std::size_t count) {
  const Pixels& pool = randomPool();
  std::size_t start = std::uniform_int_distribution<std::size_t>(0, pool.size() - count)(rng);
  return Pixels(pool.begin() + static_cast<std::ptrdiff_t>(start),
                pool.begin() + static_cast<std::ptrdiff_t>(start + count));
}

TEST_F(BlitTest, FastPathsMatchThePlainLoop) {
  forEachPath([&] {
    // Seeded inside the pass, so each loop gets the same 600 cases and a failure on one can be
    // tried on another.
    std::mt19937 rng(20261218);
    for (int n = 0; n < 600; ++n) {
      RandomCase c = randomCase(rng);
      Pixels source = randomPixels(rng, static_cast<std::size_t>(c.stride) * c.rows);
      IntArray sourceView = viewOf(source);
      Pixels want = randomPixels(rng, kGuardedPixels);
      // Both frames start out the same, so after the two blits any difference comes from the
      // copying, including in the guard rows.
      Pixels got = want;
      IntArray wantView = viewOf(want), gotView = viewOf(got);
      blitTransparentPlain(sourceView, c.stride, c.sourceX, c.sourceY, c.width, c.height, wantView, c.destX,
                           c.destY);
      blitTransparent(sourceView, c.stride, c.sourceX, c.sourceY, c.width, c.height, gotView, c.destX,
                      c.destY);
      if (got != want) {
        ADD_FAILURE() << "blitTransparent differs from blitTransparentPlain: " << describe(c);
        // One mismatch is enough for this loop; the next loop is still tried.
        return;
      }
    }
  });
}

// The frame copied onto itself, shifted by a few pixels: each pixel must be
// read after every earlier pixel of the copy order was written.
TEST_F(BlitTest, OverlappingCopiesFollowTheCopyOrder) {
  forEachPath([&] {
    std::mt19937 rng(7);
    auto in = [&](std::int32_t lo, std::int32_t hi) {
      return std::uniform_int_distribution<std::int32_t>(lo, hi)(rng);
    };
    for (int n = 0; n < 200; ++n) {
      // About half the widths and heights are 8, the sprite's size, and the rest run from 1 to 40.
      std::int32_t width = in(0, 1) ? 8 : in(1, 40), height = in(0, 1) ? 8 : in(1, 40);
      std::int32_t sourceX = in(0, kFrameWidth - width), sourceY = in(0, kFrameHeight - height);
      // The shift is at most 9 columns and 2 rows, so most rectangles overlap their own source.
      // The destination may stick out of the frame, while the source never does.
      std::int32_t destX = sourceX + in(-9, 9), destY = sourceY + in(-2, 2);
      Pixels want = randomPixels(rng, kFramePixels);
      Pixels got = want;
      IntArray wantView = viewOf(want), gotView = viewOf(got);
      // Source and destination are the same view, so pixels written early in the copy can be read
      // again later in it.
      blitTransparentPlain(wantView, kFrameWidth, sourceX, sourceY, width, height, wantView, destX, destY);
      blitTransparent(gotView, kFrameWidth, sourceX, sourceY, width, height, gotView, destX, destY);
      ASSERT_EQ(got, want) << "transparent, " << width << "x" << height << " from (" << sourceX << ", "
                           << sourceY << ") to (" << destX << ", " << destY << ")";

      // The opaque copy in the same order, pixel by pixel, row by row.
      want = randomPixels(rng, kFramePixels);
      got = want;
      for (std::int32_t r = 0; r < height; ++r) {
        for (std::int32_t c = 0; c < width; ++c) {
          std::int32_t x = destX + c, y = destY + r;
          // A clipped pixel is passed over without changing the order of the others.
          if (x < 0 || y < 0 || x >= kFrameWidth || y >= kFrameHeight) continue;
          // Shifted right by one column, each pixel is read just after it was overwritten, so the
          // row's first pixel spreads along the whole row. A loop that loads several pixels before
          // storing them would give a plain shifted copy and fail here.
          want[y * kFrameWidth + x] = want[(sourceY + r) * kFrameWidth + sourceX + c];
        }
      }
      blitOpaque(gotView, kFrameWidth, sourceX, sourceY, width, height, gotView, destX, destY);
      ASSERT_EQ(got, want) << "opaque, " << width << "x" << height << " from (" << sourceX << ", " << sourceY
                           << ") to (" << destX << ", " << destY << ")";
    }
  });
}

}  // namespace
}  // namespace vok::runtime
