#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/bench_state.h"
#include "runtime/blit.h"
#include "scene_fixture.h"

namespace vok::app {
namespace {

using testing::digitColour;
using testing::SceneTest;

constexpr std::int32_t kW = 320;
constexpr std::int32_t kH = 180;

struct Rect {
  std::int32_t x, y, w, h;
};

class RenderTest : public SceneTest {
 protected:
  RenderTest() { frame = runtime::newArray<std::int32_t>(kW * kH); }

  // The background window's pixel at frame position (x, y) for a corner.
  std::int32_t backgroundAt(std::int32_t bx, std::int32_t by, std::int32_t x, std::int32_t y) const {
    return (*state->background)[(by + y) * 640 + bx + x];
  }

  // What a transparent blit of an 8 x 8 sprite frame leaves at one pixel.
  static std::int32_t over(std::int32_t sprite, std::int32_t under) {
    return sprite | ((sprite >> 31) & under);
  }

  const IntArray& spriteFrame(std::int32_t kind, std::int32_t index) const {
    return *(*(*state->sprites)[kind])[index];
  }

  // Every box a sprite, the bar or a glyph cell may have drawn into.
  std::vector<Rect> coveredBoxes() const {
    std::vector<Rect> boxes;
    for (std::int32_t i = 4; i < state->liveCount; ++i) {
      std::int32_t p = (*state->positions)[i];
      boxes.push_back({p >> 16, (p & 0xFFFF) + 50, 8, 8});
    }
    boxes.push_back({0, 50, kW, 7});
    std::int32_t length = 0;
    while ((*state->textBuffer)[length] != 0) ++length;
    std::int32_t g = state->font->glyphWidth;
    for (std::int32_t k = 0; k < length; ++k) {
      boxes.push_back({311 - (g + 2) * length + k * (g + 2), 9, g, state->font->glyphHeight});
    }
    for (std::int32_t k = 0; k < 4; ++k) boxes.push_back({9, 9 + 8 * k, 8, 8});
    return boxes;
  }

  // Pixels outside every covered box equal the window at (bx, by), top byte 0.
  void expectUncoveredIsBackground(std::int32_t bx, std::int32_t by) const {
    std::vector<bool> covered(kW * kH, false);
    for (const Rect& r : coveredBoxes()) {
      for (std::int32_t y = std::max(0, r.y); y < std::min(kH, r.y + r.h); ++y) {
        for (std::int32_t x = std::max(0, r.x); x < std::min(kW, r.x + r.w); ++x) {
          covered[y * kW + x] = true;
        }
      }
    }
    std::int32_t checked = 0;
    for (std::int32_t y = 0; y < kH; ++y) {
      for (std::int32_t x = 0; x < kW; ++x) {
        if (covered[y * kW + x]) continue;
        ++checked;
        ASSERT_EQ((*frame)[y * kW + x], backgroundAt(bx, by, x, y))
            << "pixel (" << x << ", " << y << ") with window corner (" << bx << ", " << by << ")";
      }
    }
    EXPECT_GT(checked, 0);
  }

  // The 8 x 8 box at (x, y), clipped, shows the sprite frame over `under`.
  template <typename Under>
  void expectSpriteAt(std::int32_t x, std::int32_t y, const IntArray& sprite, Under under) const {
    for (std::int32_t sy = 0; sy < 8; ++sy) {
      for (std::int32_t sx = 0; sx < 8; ++sx) {
        std::int32_t fx = x + sx, fy = y + sy;
        if (fx >= kW || fy >= kH) continue;
        ASSERT_EQ((*frame)[fy * kW + fx], over(sprite[sy * 8 + sx], under(fx, fy)))
            << "sprite pixel (" << sx << ", " << sy << ") at (" << fx << ", " << fy << ")";
      }
    }
  }

  std::string readoutText() const {
    std::string text;
    for (std::int32_t k = 0; (*state->textBuffer)[k] != 0; ++k) {
      text += static_cast<char>((*state->textBuffer)[k]);
    }
    return text;
  }

  IntArray* frame = nullptr;
};

TEST_F(RenderTest, BackgroundWindowSways) {
  struct Case {
    std::int32_t c, bx, by;
  } cases[] = {{0, 159, 89},   {32, 272, 179}, {64, 319, 89},
               {96, 272, 0},   {128, 159, 89}, {192, 0, 89}};
  state->liveCount = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE("update count " + std::to_string(c.c));
    state->updateCount = c.c;
    render(state, frame);
    expectUncoveredIsBackground(c.bx, c.by);
  }
}

// Whole-frame check after start-up with the full field of 892 sprites.
TEST_F(RenderTest, OnlyCoveredPixelsDifferFromTheWindow) {
  render(state, frame);
  expectUncoveredIsBackground(159, 89);
  for (std::int32_t x = 0; x < kW; ++x) {
    for (std::int32_t row = 0; row < 7; ++row) {
      ASSERT_EQ((*frame)[(50 + row) * kW + x], (*state->bar)[row * 640]) << "bar row " << row;
    }
  }
}

// Start-up's own font: "1024" from column 175, each cell the glyph's pixels
// over the window, the transparent ones keeping it (with bit 31 set).
TEST_F(RenderTest, GoldReadoutAfterStartUp) {
  ASSERT_EQ(loadReadoutFont(*state), BuildResult::built);
  render(state, frame);
  ASSERT_EQ(readoutText(), "1024");
  const runtime::BitmapFont& font = *state->font;
  const char digits[] = "1024";
  for (std::int32_t k = 0; k < 4; ++k) {
    std::int32_t left = 175 + 34 * k;
    std::int32_t cell = (*font.offsets)[static_cast<std::int32_t>(digits[k])];
    for (std::int32_t y = 0; y < 32; ++y) {
      for (std::int32_t x = 0; x < 32; ++x) {
        std::int32_t glyph = (*font.image)[y * 320 + cell + x];
        ASSERT_EQ((*frame)[(9 + y) * kW + left + x], over(glyph, backgroundAt(159, 89, left + x, 9 + y)))
            << "digit " << k << " cell pixel (" << x << ", " << y << ")";
      }
    }
  }
  expectUncoveredIsBackground(159, 89);
}

TEST_F(RenderTest, ReadoutIsRightAligned) {
  struct Case {
    std::int32_t live, retired;
    const char* text;
    std::int32_t firstColumn;
  } cases[] = {
      {896, 128, "1024", 175},
      {12000, 345, "12345", 141},
      {0, 7, "7", 277},
      {123456000, 789, "123456789", 5},
  };
  state->liveCount = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Only the readout reads these; no field sprite is drawn with N = 4.
    std::int32_t live = state->liveCount;
    state->retiredCount = c.retired + c.live - live;
    render(state, frame);
    ASSERT_EQ(readoutText(), c.text);
    std::int32_t length = static_cast<std::int32_t>(std::string(c.text).size());
    for (std::int32_t k = 0; k < length; ++k) {
      std::int32_t left = c.firstColumn + 34 * k;
      std::int32_t want = digitColour(c.text[k] - '0');
      for (std::int32_t y : {9, 24, 40}) {
        if (left <= 16 && y <= 40) continue;  // the corner column lies on top
        EXPECT_EQ((*frame)[y * kW + left], want) << "glyph " << k << " left column, row " << y;
        EXPECT_EQ((*frame)[y * kW + left + 30], want) << "glyph " << k << " column 30, row " << y;
      }
    }
    // The last cell's column 31 is transparent in the stand-in font: column 308
    // keeps the background and gains the top byte.
    EXPECT_EQ((*frame)[20 * kW + 308], backgroundAt(159, 89, 308, 20) | 0x80000000);
    EXPECT_EQ((*frame)[20 * kW + 309], backgroundAt(159, 89, 309, 20));
    EXPECT_EQ((*frame)[8 * kW + c.firstColumn], backgroundAt(159, 89, c.firstColumn, 8));
    EXPECT_EQ((*frame)[41 * kW + c.firstColumn], backgroundAt(159, 89, c.firstColumn, 41));
    expectUncoveredIsBackground(159, 89);
  }
}

TEST_F(RenderTest, FewLiveSpritesDrawNoField) {
  for (std::int32_t n : {0, 1, 4}) {
    SCOPED_TRACE("N " + std::to_string(n));
    state->liveCount = n;
    state->retiredCount = 1024 - n;
    render(state, frame);
    EXPECT_EQ(readoutText(), "1024");
    expectUncoveredIsBackground(159, 89);
    for (std::int32_t k = 0; k < 4; ++k) {
      expectSpriteAt(9, 9 + 8 * k, spriteFrame(k, k),
                     [&](std::int32_t x, std::int32_t y) { return backgroundAt(159, 89, x, y); });
    }
  }
}

TEST_F(RenderTest, FieldSpritesClipAtTheBottomAndHideUnderTheBar) {
  state->liveCount = 6;
  (*state->positions)[4] = (312 << 16) | 127;  // kind 0, drawn at (312, 177)
  (*state->positions)[5] = (100 << 16) | 0;    // kind 1, drawn at (100, 50)
  render(state, frame);
  auto window = [&](std::int32_t x, std::int32_t y) { return backgroundAt(159, 89, x, y); };
  expectSpriteAt(312, 177, spriteFrame(0, 4), window);
  // Rows 50..56 are the bar's; only the sprite's last row, 57, shows.
  for (std::int32_t x = 100; x < 108; ++x) {
    EXPECT_EQ((*frame)[56 * kW + x], (*state->bar)[6 * 640]) << "column " << x;
    EXPECT_EQ((*frame)[57 * kW + x], over(spriteFrame(1, 5)[56 + x - 100], window(x, 57)))
        << "column " << x;
  }
  expectUncoveredIsBackground(159, 89);
}

TEST_F(RenderTest, EachSpriteRunsOneFrameAhead) {
  state->updateCount = 5;
  // The picture under the sprites: the same update count without a field.
  state->liveCount = 4;
  render(state, frame);
  std::vector<std::int32_t> under(frame->begin(), frame->end());
  state->liveCount = 7;
  (*state->positions)[4] = (40 << 16) | 100;
  (*state->positions)[5] = (60 << 16) | 100;
  (*state->positions)[6] = (200 << 16) | 60;
  render(state, frame);
  auto picture = [&](std::int32_t x, std::int32_t y) { return under[y * kW + x]; };
  expectSpriteAt(200, 110, spriteFrame(2, 11), picture);  // sprite 6: frame 11 of kind 2
  expectSpriteAt(40, 150, spriteFrame(0, 9), picture);
  expectSpriteAt(60, 150, spriteFrame(1, 10), picture);
  // The corner column is drawn last, over the background alone.
  state->liveCount = 4;
  render(state, frame);
  for (std::int32_t k = 0; k < 4; ++k) {
    for (std::int32_t y = 9 + 8 * k; y < 17 + 8 * k; ++y) {
      for (std::int32_t x = 9; x < 17; ++x) {
        std::int32_t want = spriteFrame(k, 5 + k)[(y - 9 - 8 * k) * 8 + x - 9];
        if (want == kTransparentPixel) continue;
        EXPECT_EQ((*frame)[y * kW + x], want) << "corner kind " << k << " at (" << x << ", " << y << ")";
      }
    }
  }
}

TEST_F(RenderTest, UpdateAndRenderAllocateNothing) {
  std::size_t before = bytesTaken();
  runtime::InputState input{};
  for (std::int32_t k = 0; k < 130; ++k) {
    update(state, &input);
    render(state, frame);
  }
  EXPECT_EQ(bytesTaken(), before);
}

// At 60 updates a second c * 256 passes 2^31 after 39 hours and the count
// itself after a year; both wrap (UBSan would stop on an overflow) and the
// picture goes on from the wrapped count.
TEST_F(RenderTest, LongRunsWrapInsteadOfOverflowing) {
  state->updateCount = 2147483646;
  runtime::InputState input{};
  for (std::int32_t k = 0; k < 3; ++k) {
    update(state, &input);
    render(state, frame);
  }
  EXPECT_EQ(state->updateCount, -2147483647);
  state->liveCount = 4;
  render(state, frame);
  // -2147483647 is 1 modulo 256 and 128: the window of update 1.
  std::vector<std::int32_t> wrapped(frame->begin(), frame->end());
  state->updateCount = 1;
  render(state, frame);
  EXPECT_EQ(std::vector<std::int32_t>(frame->begin(), frame->end()), wrapped);
}

// Later field sprites land on earlier ones; the corner column on everything.
TEST_F(RenderTest, LaterSpritesLandOnTop) {
  state->liveCount = 8;
  for (std::int32_t i = 4; i < 8; ++i) (*state->positions)[i] = (150 << 16) | 60;
  render(state, frame);
  std::vector<std::int32_t> want(64);
  for (std::int32_t k = 0; k < 64; ++k) {
    std::int32_t x = 150 + k % 8, y = 110 + k / 8;
    want[k] = backgroundAt(159, 89, x, y);
    for (std::int32_t i = 4; i < 8; ++i) want[k] = over(spriteFrame(i & 3, i)[k], want[k]);
    ASSERT_EQ((*frame)[y * kW + x], want[k]) << "box pixel " << k;
  }
}

}  // namespace
}  // namespace vok::app
