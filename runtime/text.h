// Bitmap fonts cut from a picture, and number formatting through templates.
//
// A `BitmapFont` is one row of equal cells at the top of a font image; the
// image's comment names the cell size and the characters in cell order:
// "<width>x<height> <characters>", e.g. "32x32 0123456789". Texts are
// `ShortArray`s of 16-bit codes, drawn up to their first 0.
//
// `TextArgs` holds length-prefixed arguments back to back from slot 0; the
// caller empties it by setting `used` to 0. In a template, a code 1..31 inserts
// that argument (counted from 1), a code <= 0 the first one; other codes are
// copied. Output is truncated silently and always zero-terminated.
//
// buildFont runs at start-up on the main thread; the rest runs inside render
// on the display-link thread and allocates nothing. Nothing reports failure:
// missing arguments insert nothing, full lists take no more numbers.
#pragma once

#include <cstdint>

#include "runtime/array.h"
#include "runtime/strings.h"

namespace vok::runtime {

struct BitmapFont {
  IntArray* image = nullptr;  // shared with the decoded frame, not copied
  std::int32_t imageWidth = 0;  // also the stride
  std::int32_t imageHeight = 0;
  std::int32_t glyphWidth = 0;
  std::int32_t glyphHeight = 0;
  IntArray* offsets = nullptr;  // 128 cell x positions; 0 for unlisted codes
};

struct TextArgs {
  ShortArray* storage = nullptr;
  std::int32_t used = 0;
};

constexpr std::int32_t kTextArgSlots = 256;
constexpr std::int32_t kFontCodes = 128;

// Gives args a storage of 256 slots; `used` is left as it was.
void initTextArgs(TextArgs& args);

// A comment without an "x" before a space reads no further than its own
// bytes: the cell size stops where the comment ends. No comment (nullptr)
// gives 0 x 0 cells and no characters. Codes 128..255 in the comment are
// ignored; codes outside 0..127 draw the glyph at cell 0.
void buildFont(BitmapFont& font, IntArray* pixels, std::int32_t width, std::int32_t height,
               const ByteArray* comment);

// Whether every cell the font can draw lies inside its image: positive cell
// sizes, cells no higher than the image, each character's cell (listed or
// not: unlisted ones draw the cell at 0) within the image's width, and
// pixels enough for width x height. A font that does not fit must not be
// drawn: the blits trust the font's cells.
bool fontFits(const BitmapFont& font);

void drawGlyph(const BitmapFont& font, std::int32_t code, IntArray& destination, std::int32_t x,
               std::int32_t y);
void drawText(const BitmapFont& font, const ShortArray& text, std::int32_t spacing,
              IntArray& destination, std::int32_t x, std::int32_t y);

// Needs 12 free slots; appends nothing otherwise. -2147483648 is written as
// its eleven characters "-2147483648".
void appendNumber(TextArgs& args, std::int32_t value);
std::int32_t findArgument(const TextArgs& args, std::int32_t k);
std::int32_t expandTemplate(const TextArgs& args, StringHandle templateText, ShortArray& out);

}  // namespace vok::runtime
