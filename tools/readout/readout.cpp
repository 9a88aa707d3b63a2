/*
 * Recovers the number on screen by comparing window pixels with the glyphs of the program's own
 * font. A grab, in window pixels, is first reduced to one colour per program pixel, then the digit
 * cells are matched from the right until one fits no glyph. The font is decoded once and shared by
 * the function that says which area to grab and by the reading itself. A last check rejects a
 * number whose cells were not wholly grabbed.
 */
#include "tools/readout/readout.h"

#include <algorithm>

#include "app/readout_layout.h"
#include "gif/gif.h"
#include "host/frame_layout.h"
#include "runtime/resources.h"

namespace vok::readout {
namespace {

using app::kGlyphSpacing;
using app::kReadoutRight;
using app::kReadoutTop;
using host::kFrameHeight;
using host::kFrameWidth;
constexpr std::int32_t kMostDigits = 9;
// Share of a glyph's opaque pixels that must match for a cell to read as it.
constexpr double kMatchShare = 0.9;

// Each failing step sets error and returns null. The first frame of the decoded image serves as
// the glyph sheet, and its comment goes to buildFont with the pixels.
runtime::BitmapFont* decodeFont(std::string& error) {
  runtime::ByteArray* data = runtime::findResource(runtime::fontResourceName());
  if (!data || data->count == 0) {
    error = "the program carries no readout font";
    return nullptr;
  }
  gif::GifReader* reader = gif::createGifReader();
  gif::GifImage* image = nullptr;
  if (reader) {
    runtime::startCursor(reader->cursor, data, 0);
    image = gif::decodeGif(*reader);
  }
  if (!image || !image->frames || image->frames->count < 1 || !(*image->frames)[0]) {
    error = "the readout font does not decode";
    return nullptr;
  }
  auto* font = runtime::newRecord<runtime::BitmapFont>();
  runtime::buildFont(*font, (*image->frames)[0]->pixels, image->width, image->height, image->comment);
  if (font->glyphWidth <= 0 || font->glyphHeight <= 0) {
    error = "the readout font has no glyph cells";
    return nullptr;
  }
  return font;
}

// A program pixel (red in bits 0-7, blue in 16-23) as the screen's 0xRRGGBB.
std::uint32_t screenColour(std::uint32_t pixel) {
  // Swaps the red and blue bytes and drops the top one: 0x00112233 becomes 0x332211.
  return (pixel & 0xFFu) << 16 | (pixel & 0xFF00u) | (pixel >> 16 & 0xFFu);
}

// The share of the glyph's opaque pixels that the frame shows at (x, y).
double matchShare(const std::vector<std::uint32_t>& frame, const runtime::BitmapFont& font,
                  std::int32_t glyphX, std::int32_t x, std::int32_t y) {
  std::int32_t opaque = 0;
  std::int32_t matching = 0;
  for (std::int32_t gy = 0; gy < font.glyphHeight; ++gy) {
    for (std::int32_t gx = 0; gx < font.glyphWidth; ++gx) {
      std::int32_t fx = x + gx;
      std::int32_t fy = y + gy;
      std::uint32_t glyph = static_cast<std::uint32_t>((*font.image)[gy * font.imageWidth + glyphX + gx]);
      // Bit 31 marks a transparent glyph pixel, which says nothing about the frame behind it.
      // Pixels beyond the frame are left out of both counts too, so a clipped glyph is judged by
      // its visible part. There is no test for a negative fy, so y must not be negative.
      if ((glyph & 0x80000000u) || fx < 0 || fx >= kFrameWidth || fy >= kFrameHeight) continue;
      ++opaque;
      if (screenColour(glyph) == frame[static_cast<std::size_t>(fy * kFrameWidth + fx)]) ++matching;
    }
  }
  return opaque == 0 ? 0.0 : static_cast<double>(matching) / opaque;
}

// The digit shown in the cell at x, or -1.
std::int32_t digitAt(const std::vector<std::uint32_t>& frame, const runtime::BitmapFont& font, std::int32_t x) {
  std::int32_t best = -1;
  double bestShare = kMatchShare;
  for (std::int32_t d = 0; d < 10; ++d) {
    double share = matchShare(frame, font, (*font.offsets)['0' + d], x, kReadoutTop);
    // A share of exactly 0.9 is enough, and on a tie the higher digit wins. A cell with no opaque
    // pixel inside the frame scores 0.0 and so never reads as a digit.
    if (share >= bestShare) {
      bestShare = share;
      best = d;
    }
  }
  return best;
}

// Whether the grab covers the first `cells` digit cells from the right
// (at most all of them) whole.
bool cellsInGrab(const Grab& grab, const runtime::BitmapFont& font, std::int32_t cells) {
  host::FrameFit layout = host::fitFrame(grab.windowWidth, grab.windowHeight);
  std::int32_t cell = font.glyphWidth + kGlyphSpacing;
  for (std::int32_t k = 1; k <= std::min(cells, kMostDigits); ++k) {
    std::int32_t left = layout.left + (kReadoutRight - cell * k) * layout.scale;
    std::int32_t top = layout.top + kReadoutTop * layout.scale;
    if (left < grab.x || top < grab.y || left + font.glyphWidth * layout.scale > grab.x + grab.width ||
        top + font.glyphHeight * layout.scale > grab.y + grab.height) {
      return false;
    }
  }
  return true;
}

}  // namespace

const runtime::BitmapFont* readoutFont(std::string& error) {
  // Both statics are set on the first call, failure first because decodeFont writes into it. A
  // failed decode is not retried; later callers get the same text.
  static std::string failure;
  static runtime::BitmapFont* font = decodeFont(failure);
  if (!font) error = failure;
  return font;
}

std::vector<std::uint32_t> frameOf(const Grab& grab, std::int32_t& scale) {
  // A window size of 0 means the grab is taken to be the whole window.
  std::int32_t windowWidth = grab.windowWidth ? grab.windowWidth : grab.width;
  std::int32_t windowHeight = grab.windowHeight ? grab.windowHeight : grab.height;
  host::FrameFit layout = host::fitFrame(windowWidth, windowHeight);
  scale = layout.scale;
  // The empty result is how a window too small is signalled; readFrame recognises it by its size.
  if (scale < 1) return {};
  std::vector<std::uint32_t> frame(static_cast<std::size_t>(kFrameWidth * kFrameHeight));
  for (std::int32_t y = 0; y < kFrameHeight; ++y) {
    for (std::int32_t x = 0; x < kFrameWidth; ++x) {
      // Samples near the middle of each scaled pixel, at scale 3 one pixel in from its left and
      // top, then shifts from window to grab coordinates.
      std::int32_t gx = layout.left + x * scale + scale / 2 - grab.x;
      std::int32_t gy = layout.top + y * scale + scale / 2 - grab.y;
      // Whatever the grab does not cover stays 0, so a partial grab still gives a full-sized
      // frame.
      if (gx < 0 || gy < 0 || gx >= grab.width || gy >= grab.height) continue;
      frame[static_cast<std::size_t>(y * kFrameWidth + x)] = grab.pixels[static_cast<std::size_t>(gy * grab.width + gx)];
    }
  }
  return frame;
}

Area readoutArea(std::int32_t windowWidth, std::int32_t windowHeight) {
  std::string error;
  const runtime::BitmapFont* font = readoutFont(error);
  host::FrameFit layout = host::fitFrame(windowWidth, windowHeight);
  if (!font || layout.scale < 1) return {};
  std::int32_t cell = font->glyphWidth + kGlyphSpacing;
  // When nine cells are wider than the space left of kReadoutRight, the area starts at the frame's
  // left edge.
  std::int32_t firstColumn = std::max(0, kReadoutRight - cell * kMostDigits);
  return {layout.left + firstColumn * layout.scale, layout.top + kReadoutTop * layout.scale,
          (kReadoutRight - firstColumn) * layout.scale, font->glyphHeight * layout.scale};
}

// Builds the count from the units upwards. With 2 in the rightmost cell, 4 beside it and nothing
// further left, count goes 2, then 42, and the third cell ends the loop with digits at 2. Anything
// left of the first unreadable cell is ignored.
Reading readFrame(const std::vector<std::uint32_t>& frame, const runtime::BitmapFont& font) {
  Reading reading;
  if (frame.size() != static_cast<std::size_t>(kFrameWidth * kFrameHeight)) {
    reading.error = "the window is smaller than the 320 x 180 frame";
    return reading;
  }
  std::int32_t cell = font.glyphWidth + kGlyphSpacing;
  std::int64_t place = 1;
  for (std::int32_t k = 1; k <= kMostDigits; ++k) {
    std::int32_t digit = digitAt(frame, font, kReadoutRight - cell * k);
    if (digit < 0) break;
    reading.count += digit * place;
    place *= 10;
    reading.digits = k;
  }
  reading.ok = reading.digits > 0;
  if (!reading.ok) reading.error = "no readout digits in the window (is the scene on screen?)";
  return reading;
}

Reading readWindow(const std::string& display, const std::string& name) {
  Reading reading;
  const runtime::BitmapFont* font = readoutFont(reading.error);
  if (!font) return reading;
  Grab grab;
  if (!grabWindow(display, name, grab, reading.error, &readoutArea)) return reading;
  std::int32_t scale = 0;
  reading = readFrame(frameOf(grab, scale), *font);
  // One cell beyond the last digit must be in the grab as well, since a cell cut off there looks
  // like the end of the number: 1234 could pass for 234. With no digits read, all nine cells are
  // checked, so that being off the screen is reported in preference to a missing readout.
  if (!grab.offScreen.empty() && !cellsInGrab(grab, *font, reading.ok ? reading.digits + 1 : kMostDigits)) {
    reading.ok = false;
    reading.error = "the readout is partly off the screen (" + grab.offScreen + ")";
  }
  return reading;
}

}  // namespace vok::readout
