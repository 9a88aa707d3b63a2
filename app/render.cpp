#include "runtime/blit.h"
#include "runtime/strings.h"
#include "runtime/tables.h"
#include "app/bench_state.h"
#include "app/readout_layout.h"

namespace vok::app {

namespace {

using runtime::blitOpaque;
using runtime::blitTransparent;

// One character, code 1: the first argument, here the count.
const runtime::StringConstant kReadoutTemplate{u"\u0001"};

constexpr std::int32_t kFieldTop = 50;   // field sprites and the bar start here
constexpr std::int32_t kCornerX = 9;
constexpr std::int32_t kCornerY = 9;

// c is the update count taken as unsigned, so that c * 256 and c + i wrap
// instead of overflowing; only their low bits are used.
void drawBackground(const BenchState& s, std::uint32_t c, IntArray& frameBuffer) {
  // 10485440 = 160 * 65536 - 320 and 5898060 = 90 * 65536 - 180: the window
  // sways around the middle of the 640 x 360 image and never leaves it.
  std::int32_t bx = (runtime::sine((c * 256) & 0xFFFF) * 320 + 10485440) >> 16;
  std::int32_t by = (runtime::sineTable()[(c & 127) * 512] * 180 + 5898060) >> 16;
  blitOpaque(*s.background, kBackgroundWidth, bx, by, runtime::kFrameWidth,
             runtime::kFrameHeight, frameBuffer, 0, 0);
}

// Sprite i shows frame (c + i) & 63 of kind i & 3; entries 0..3 belong to the
// corner column and are not drawn in the field.
void drawField(const BenchState& s, std::uint32_t c, IntArray& frameBuffer) {
  IntArray* const* frames[kSpriteKinds];
  for (std::int32_t k = 0; k < kSpriteKinds; ++k) frames[k] = (*s.sprites)[k]->data;
  const std::int32_t* positions = s.positions->data;
  const std::int32_t n = s.liveCount;
  for (std::int32_t i = kSpriteKinds; i < n; ++i) {
    std::int32_t p = positions[i];
    const IntArray& frame = *frames[i & 3][(c + static_cast<std::uint32_t>(i)) & 63];
    blitTransparent(frame, kSpriteSize, 0, 0, kSpriteSize, kSpriteSize, frameBuffer, p >> 16,
                    (p & 0xFFFF) + kFieldTop);
  }
}

void drawReadout(BenchState& s, IntArray& frameBuffer) {
  s.textArgs.used = 0;
  runtime::appendNumber(s.textArgs, s.retiredCount + s.liveCount);
  std::int32_t length = runtime::expandTemplate(s.textArgs, kReadoutTemplate.handle(), *s.textBuffer);
  std::int32_t x = kReadoutRight - (s.font->glyphWidth + kGlyphSpacing) * length;
  runtime::drawText(*s.font, *s.textBuffer, kGlyphSpacing, frameBuffer, x, kReadoutTop);
}

void drawCorner(const BenchState& s, std::uint32_t c, IntArray& frameBuffer) {
  for (std::int32_t k = 0; k < kSpriteKinds; ++k) {
    const IntArray& frame = *(*(*s.sprites)[k])[(c + static_cast<std::uint32_t>(k)) & 63];
    blitTransparent(frame, kSpriteSize, 0, 0, kSpriteSize, kSpriteSize, frameBuffer, kCornerX,
                    kCornerY + kSpriteSize * k);
  }
}

}  // namespace

void render(Client* client, IntArray* frameBuffer) {
  BenchState& s = *static_cast<BenchState*>(client);
  auto c = static_cast<std::uint32_t>(s.updateCount);
  drawBackground(s, c, *frameBuffer);
  drawField(s, c, *frameBuffer);
  blitOpaque(*s.bar, kBarWidth, 0, 0, kBarWidth, kBarHeight, *frameBuffer, 0, kFieldTop);
  drawReadout(s, *frameBuffer);
  drawCorner(s, c, *frameBuffer);
}

}  // namespace vok::app
