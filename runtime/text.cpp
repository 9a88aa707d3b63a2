/*
 * Turns a font picture and its comment into glyph cells, and numbers into text those cells can
 * draw. buildFont parses the comment, and fontFits has to accept the result before drawGlyph or
 * drawText passes cells to the blit. For numbers, appendNumber fills the argument slots and
 * expandTemplate, using findArgument, splices them into a template; the zero it puts at the end is
 * what stops drawText.
 */
#include "runtime/text.h"

#include "runtime/blit.h"

namespace vok::runtime {

void initTextArgs(TextArgs& args) { args.storage = newArray<std::int16_t>(kTextArgSlots); }

namespace {

// 32-bit arithmetic that wraps: a comment with a long run of digits gives a
// meaningless size but never an overflow.
std::int32_t wrapped(std::uint32_t value) { return static_cast<std::int32_t>(value); }

// Reads a decimal field up to `stop`, never past the comment's end. Every
// byte counts as a digit worth its code minus 48, digit or not ('a' adds 49,
// a space -16), so any comment gives some size. Returns the index of the
// stop byte (or the count).
std::int32_t readField(const ByteArray& comment, std::int32_t i, std::uint8_t stop,
                       std::int32_t& value) {
  std::uint32_t field = 0;
  while (i < comment.count && comment.data[i] != stop) {
    // A byte below 48 gives a negative difference, which still subtracts correctly modulo 2^32.
    // "32" gives 3, then 3 * 10 + 2 = 32.
    field = field * 10u + static_cast<std::uint32_t>(comment.data[i] - 48);
    ++i;
  }
  value = wrapped(field);
  return i;
}

}  // namespace

void buildFont(BitmapFont& font, IntArray* pixels, std::int32_t width, std::int32_t height,
               const ByteArray* comment) {
  font.offsets = newArray<std::int32_t>(kFontCodes);
  font.image = pixels;
  font.imageWidth = width;
  font.imageHeight = height;
  // Zeroed before the early return, so a font without comment or offsets has empty cells and
  // fontFits rejects it.
  font.glyphWidth = 0;
  font.glyphHeight = 0;
  if (!comment || !font.offsets) return;
  std::int32_t i = readField(*comment, 0, 'x', font.glyphWidth);
  std::int32_t j = readField(*comment, i + 1, ' ', font.glyphHeight);
  // j is the index of the space. In "32x32 0123456789" it is 5, so '0' gets x 0 and '3' gets x 96.
  // A character listed twice keeps its last cell; without a space the loop does not run.
  for (std::int32_t k = 0; j + 1 + k < comment->count; ++k) {
    std::uint8_t c = comment->data[j + 1 + k];
    if (c < kFontCodes) {
      (*font.offsets)[c] = wrapped(static_cast<std::uint32_t>(k) * static_cast<std::uint32_t>(font.glyphWidth));
    }
  }
}

bool fontFits(const BitmapFont& font) {
  if (!font.image || !font.offsets || font.imageWidth <= 0 || font.imageHeight <= 0) return false;
  if (font.glyphWidth <= 0 || font.glyphHeight <= 0 || font.glyphHeight > font.imageHeight) return false;
  if (static_cast<std::int64_t>(font.imageWidth) * font.imageHeight > font.image->count) return false;
  for (std::int32_t code = 0; code < font.offsets->count; ++code) {
    std::int64_t x = (*font.offsets)[code];
    // The sum is 64-bit, so a huge offset plus the cell width cannot wrap and pass.
    if (x < 0 || x + font.glyphWidth > font.imageWidth) return false;
  }
  return true;
}

void drawGlyph(const BitmapFont& font, std::int32_t code, IntArray& destination, std::int32_t x,
               std::int32_t y) {
  std::int32_t sourceX = code >= 0 && code < kFontCodes ? (*font.offsets)[code] : 0;
  blitTransparent(*font.image, font.imageWidth, sourceX, 0, font.glyphWidth, font.glyphHeight,
                  destination, x, y);
}

void drawText(const BitmapFont& font, const ShortArray& text, std::int32_t spacing,
              IntArray& destination, std::int32_t x, std::int32_t y) {
  for (std::int32_t k = 0; text.data[k] != 0; ++k) {
    drawGlyph(font, text.data[k], destination, x, y);
    x += spacing + font.glyphWidth;
  }
}

void appendNumber(TextArgs& args, std::int32_t value) {
  ShortArray& slots = *args.storage;
  // Twelve slots hold the longest entry: the length, a sign and ten digits.
  if (slots.count - args.used < 12) return;
  // The magnitude in 32 unsigned bits covers -2147483648 as well.
  std::uint32_t a = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  std::uint32_t p = 1000000000;
  std::int32_t digits = 10;
  // For 1024, p drops to 1000 and digits to 4. Stopping at p = 1 leaves the value 0 its one digit.
  while (p > 1 && a < p) {
    p /= 10;
    --digits;
  }
  std::int32_t length = digits + (value < 0 ? 1 : 0);
  std::int32_t s = args.used;
  slots.data[s++] = static_cast<std::int16_t>(length);
  if (value < 0) slots.data[s++] = '-';
  for (; p > 0; p /= 10) slots.data[s++] = static_cast<std::int16_t>('0' + (a / p) % 10);
  args.used = s;
}

std::int32_t findArgument(const TextArgs& args, std::int32_t k) {
  std::int32_t s = 0;
  for (std::int32_t n = 0; n < k; ++n) {
    if (s == args.used) return -1;
    // Skips the length slot and its characters: with "-5" at slot 0 the next argument starts at
    // slot 3.
    s += args.storage->data[s] + 1;
  }
  return s == args.used ? -1 : s;
}

std::int32_t expandTemplate(const TextArgs& args, StringHandle templateText, ShortArray& out) {
  if (out.count <= 0) return 0;  // no room even for the terminator
  const ShortArray& t = stringOf(templateText);
  // One slot is held back for the terminator.
  std::int32_t limit = out.count - 1;
  std::int32_t i = 0;
  for (std::int32_t k = 0; k < t.count && i < limit; ++k) {
    // Units are signed here, so one of 32768 or more is negative and inserts the first argument
    // instead of being copied.
    std::int32_t c = t.data[k];
    if (c > 31) {
      out.data[i++] = static_cast<std::int16_t>(c);
      continue;
    }
    std::int32_t s = findArgument(args, c - 1);
    if (s < 0) continue;
    std::int32_t length = static_cast<std::uint16_t>(args.storage->data[s]);
    for (std::int32_t n = 1; n <= length && i < limit; ++n) out.data[i++] = args.storage->data[s + n];
  }
  out.data[i] = 0;
  return i;
}

}  // namespace vok::runtime
