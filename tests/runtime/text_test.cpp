/*
 * Follows text from an image comment to pixels. The comment supplies the glyph size and the cell
 * of each character, numbers go into an argument list as length and characters, a template picks
 * arguments from that list, and the resulting units are drawn into a frame up to the first 0. Each
 * stage is tested apart, with input built by hand where the stage before would supply it. A shared
 * fixture keeps a block list scope open around every test.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/blit.h"

namespace vok::runtime {
namespace {

// The array borrows the string's storage, so the string must stay alive and unchanged in length
// while it is in use. Characters are seen as unsigned bytes, so \xC0 arrives as 192.
ByteArray bytesOf(std::string& text) {
  return ByteArray{static_cast<std::int32_t>(text.size()), reinterpret_cast<std::uint8_t*>(text.data())};
}

class TextTest : public ::testing::Test {
 protected:
  BlockList memory_;
  // Declared after memory_, which it refers to: members are built in this order and destroyed in
  // reverse, so the list outlives the scope.
  BlockListScope scope_{memory_};
};

// A comment holds the width, an x, the height, a space and then one character per cell. A
// character's offset is its cell number times the width, so in "8x16 AB" B gets 8. Non-digits
// enter the number unchecked: in "1:x2 A" the colon counts as 58 - 48 = 10, so the width is 1 * 10
// + 10 = 20.
TEST_F(TextTest, BuildFontFromComments) {
  const struct {
    const char* name;
    std::string comment;
    std::int32_t wantWidth, wantHeight;
    std::vector<std::pair<int, std::int32_t>> wantOffsets;  // every other entry 0
  } cases[] = {
      {"the gold font", "32x32 0123456789", 32, 32,
       {{'0', 0}, {'1', 32}, {'2', 64}, {'3', 96}, {'4', 128}, {'5', 160}, {'6', 192}, {'7', 224}, {'8', 256},
        {'9', 288}}},
      {"8x16 AB", "8x16 AB", 8, 16, {{'A', 0}, {'B', 8}}},
      {"ends right after its space", "8x8 ", 8, 8, {}},
      {"a character listed twice keeps its last cell", "4x4 ABA", 4, 4, {{'A', 8}, {'B', 4}}},
      {"a non-digit counts as its code minus 48", "1:x2 A", 20, 2, {{'A', 0}}},
      {"codes 128..255 are skipped but keep their cell", "4x4 \xC0" "A", 4, 4, {{'A', 4}}},
      {"a space as a character", "4x4 A B", 4, 4, {{'A', 0}, {' ', 4}, {'B', 8}}},
      // 99999999999 is 1215752191 modulo 2^32: sizes are 32-bit and wrap.
      {"a digit run past 32 bits", "99999999999x1 AB", 1215752191, 1, {{'A', 0}, {'B', 1215752191}}},
      {"a cell offset past 32 bits", "2147483647x1 ABC", 2147483647, 1, {{'A', 0}, {'B', 2147483647}, {'C', -2}}},
      // Comments the format does not describe read no further than their bytes.
      {"no space", "8x8", 8, 8, {}},
      {"no x", "32", 32, 0, {}},
      {"empty", "", 0, 0, {}},
  };
  for (const auto& c : cases) {
    std::string comment = c.comment;
    ByteArray commentBytes = bytesOf(comment);
    // No pixels are needed, since the test only checks that the font keeps this pointer.
    IntArray pixels{};
    BitmapFont font;
    buildFont(font, &pixels, 320, 32, &commentBytes);
    EXPECT_EQ(font.image, &pixels) << c.name;
    EXPECT_EQ(font.imageWidth, 320) << c.name;
    EXPECT_EQ(font.imageHeight, 32) << c.name;
    EXPECT_EQ(font.glyphWidth, c.wantWidth) << c.name;
    EXPECT_EQ(font.glyphHeight, c.wantHeight) << c.name;
    ASSERT_NE(font.offsets, nullptr);
    ASSERT_EQ(font.offsets->count, 128);
    std::vector<std::int32_t> want(128, 0);
    for (auto [code, offset] : c.wantOffsets) want[code] = offset;
    // Goes over all 128 codes, so an offset stored under a wrong character shows up as well.
    for (int code = 0; code < 128; ++code) {
      EXPECT_EQ((*font.offsets)[code], want[code]) << c.name << ": offsets[" << code << "]";
    }
  }
}

// A null comment leaves both sizes 0 but still provides the table of 128 offsets.
TEST_F(TextTest, BuildFontWithoutComment) {
  IntArray pixels{};
  BitmapFont font;
  buildFont(font, &pixels, 8, 8, nullptr);
  EXPECT_EQ(font.glyphWidth, 0);
  EXPECT_EQ(font.glyphHeight, 0);
  ASSERT_NE(font.offsets, nullptr);
  EXPECT_EQ(font.offsets->count, 128);
}

// Slots the argument list holds, as ints: lengths and character codes.
std::vector<std::int32_t> slots(const TextArgs& args) {
  // Copies just the used slots and widens them to 32 bits, so they compare directly with the lists
  // made by arg.
  return std::vector<std::int32_t>(args.storage->data, args.storage->data + args.used);
}

// Builds the expected encoding of one argument, its length followed by its characters: "42"
// becomes 2, '4', '2'.
std::vector<std::int32_t> arg(const std::string& text) {
  std::vector<std::int32_t> out{static_cast<std::int32_t>(text.size())};
  for (char c : text) out.push_back(c);
  return out;
}

TEST_F(TextTest, AppendNumber) {
  const struct {
    std::int32_t value;
    std::string want;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {-5, "-5"},
      {10, "10"},
      {1024, "1024"},
      {999999999, "999999999"},
      {1000000000, "1000000000"},
      {2147483647, "2147483647"},
      {-2147483647, "-2147483647"},
      {-2147483647 - 1, "-2147483648"},  // no 32-bit magnitude: its own eleven characters
  };
  for (const auto& c : cases) {
    TextArgs args;
    initTextArgs(args);
    ASSERT_NE(args.storage, nullptr);
    ASSERT_EQ(args.storage->count, 256);
    appendNumber(args, c.value);
    EXPECT_EQ(slots(args), arg(c.want)) << "appendNumber(" << c.value << ")";
  }
}

// Twelve slots hold the longest number, one for the length and eleven for "-2147483648". The room
// is checked before the value matters: with 245 of 256 used, eleven are free and even 0, which
// needs two, is dropped. With 244 used it is accepted.
TEST_F(TextTest, AppendNumberNeedsTwelveFreeSlots) {
  const struct {
    std::int32_t used, value;
    bool wantAppended;
  } cases[] = {{245, 0, false}, {245, -2147483647, false}, {244, 0, true}, {244, -2147483647, true}, {256, 1, false}};
  for (const auto& c : cases) {
    TextArgs args;
    initTextArgs(args);
    args.used = c.used;
    appendNumber(args, c.value);
    // The size includes the length slot, so 0 grows the list by 2 and -2147483647 by 12.
    std::int32_t grown = c.wantAppended ? static_cast<std::int32_t>(arg(std::to_string(c.value)).size()) : 0;
    EXPECT_EQ(args.used, c.used + grown) << "used " << c.used << ", value " << c.value;
  }
}

// Initialising provides zeroed storage but does not reset used, so it does not by itself empty a
// list.
TEST_F(TextTest, InitTextArgsKeepsUsed) {
  TextArgs args;
  args.used = 17;
  initTextArgs(args);
  EXPECT_EQ(args.used, 17);
  for (std::int16_t slot : *args.storage) ASSERT_EQ(slot, 0);
}

// The search steps from length to length: argument 0 starts at slot 0, argument 1 at 0 + 1 + 1 =
// 2, and the next would start at 5, which equals used, so it gives -1. A negative k finds the
// first argument, but an empty list gives -1 even for 0.
TEST_F(TextTest, FindArgument) {
  TextArgs args;
  initTextArgs(args);
  EXPECT_EQ(findArgument(args, 0), -1) << "empty list";
  appendNumber(args, 7);
  appendNumber(args, 42);
  ASSERT_EQ(slots(args), (std::vector<std::int32_t>{1, '7', 2, '4', '2'}));
  const struct {
    std::int32_t k, want;
  } cases[] = {{0, 0}, {1, 2}, {2, -1}, {3, -1}, {-1, 0}, {INT_MIN, 0}};
  for (const auto& c : cases) EXPECT_EQ(findArgument(args, c.k), c.want) << "k " << c.k;
}

// Takes exactly length units and does not stop at a 0, so length must not exceed the slots in out.
std::u16string textOf(const ShortArray& out, std::int32_t length) {
  std::u16string text;
  for (std::int32_t i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(out.data[i]));
  return text;
}

// Units 1, 2 and 3 in these templates stand for arguments counted from 1. With 7 and 42 appended,
// this one expands to "42:7".
const StringConstant kTwoColonOne{u"\x0002:\x0001"};
const StringConstant kReadout{u"\x0001"};
const StringConstant kTwelve{u"abcdefghijkl"};
const StringConstant kMissing{u"<\x0003>"};
// The leading 0 unit belongs to the text and does not end it, as the wanted "5|5" shows.
const StringConstant kZeroAndNegative{u"\x0000|\xFFFF"};
const StringConstant kEmptyTemplate{u""};

// One slot is kept for the terminator, so ten slots take nine units and "abcdefghijkl" is cut to
// "abcdefghi". Inserted arguments are cut in the same way: 123456 into four slots leaves "123".
// The returned length excludes the terminator.
TEST_F(TextTest, ExpandTemplate) {
  const struct {
    const char* name;
    std::vector<std::int32_t> numbers;
    StringHandle templateText;
    std::int32_t outSlots;
    std::u16string want;
  } cases[] = {
      {"2, colon, 1", {7, 42}, kTwoColonOne.handle(), 10, u"42:7"},
      {"the readout", {1024}, kReadout.handle(), 10, u"1024"},
      {"twelve characters into ten slots", {}, kTwelve.handle(), 10, u"abcdefghi"},
      {"a missing argument inserts nothing", {5}, kMissing.handle(), 10, u"<>"},
      {"0 and negative select the first", {5, 6}, kZeroAndNegative.handle(), 10, u"5|5"},
      {"an argument cut by the output", {123456}, kReadout.handle(), 4, u"123"},
      {"one slot holds only the terminator", {9}, kReadout.handle(), 1, u""},
      {"the largest readout fits", {999999999}, kReadout.handle(), 10, u"999999999"},
      {"empty template", {1}, kEmptyTemplate.handle(), 10, u""},
  };
  for (const auto& c : cases) {
    TextArgs args;
    initTextArgs(args);
    for (std::int32_t n : c.numbers) appendNumber(args, n);
    ShortArray* out = newArray<std::int16_t>(c.outSlots);
    // newArray returns zeroed slots, so without this filler the terminator check would pass even
    // if no terminator were written.
    for (std::int16_t& slot : *out) slot = 0x55;
    std::int32_t length = expandTemplate(args, c.templateText, *out);
    EXPECT_EQ(length, static_cast<std::int32_t>(c.want.size())) << c.name;
    EXPECT_EQ(textOf(*out, length), c.want) << c.name;
    if (length < out->count) {
      EXPECT_EQ((*out)[length], 0) << c.name << ": terminator";
    }
  }
}

// With no slot for even a terminator, the result must be 0 and nothing may be written.
TEST_F(TextTest, ExpandTemplateIntoNoSlots) {
  TextArgs args;
  initTextArgs(args);
  ShortArray none{};
  EXPECT_EQ(expandTemplate(args, kTwelve.handle(), none), 0);
}

// A font of three 2 x 2 cells in a 6 x 2 image, commented "2x2 AB": A is
// cell 0, B cell 1; cell 2 is listed by no character.
class TinyFont : public TextTest {
 protected:
  static constexpr std::int32_t kT = static_cast<std::int32_t>(0x80000000u);  // transparent
  std::vector<std::int32_t> pixels_ = {
      0x0A0001, kT,       0x0B0001, 0x0B0002, 0x0C0001, 0x0C0002,  // row 0
      0x0A0003, 0x0A0004, kT,       0x0B0004, 0x0C0003, 0x0C0004,  // row 1
  };
  // Points into pixels_, so it has to be declared after it. frameView_ depends on frame_ in the
  // same way.
  IntArray image_{static_cast<std::int32_t>(pixels_.size()), pixels_.data()};
  std::string comment_ = "2x2 AB";
  BitmapFont font_;
  std::vector<std::int32_t> frame_ = std::vector<std::int32_t>(kFramePixels, 0x00111111);
  IntArray frameView_{kFramePixels, frame_.data()};

  void SetUp() override {
    ByteArray comment = bytesOf(comment_);
    buildFont(font_, &image_, 6, 2, &comment);
  }
  std::int32_t at(std::int32_t x, std::int32_t y) const { return frame_[y * kFrameWidth + x]; }
  // Checks the 2 x 2 cell drawn at (x, y) against cell `cell` of the image.
  void expectCell(std::int32_t x, std::int32_t y, std::int32_t cell, const std::string& what) {
    for (std::int32_t r = 0; r < 2; ++r) {
      for (std::int32_t c = 0; c < 2; ++c) {
        std::int32_t s = pixels_[r * 6 + cell * 2 + c];
        // A negative source pixel has its top bit set and is ORed into the frame instead of
        // replacing it: 0x80000000 over 0x00111111 gives 0x80111111.
        std::int32_t want = s < 0 ? (s | 0x00111111) : s;
        EXPECT_EQ(at(x + c, y + r), want) << what << ": pixel (" << x + c << ", " << y + r << ")";
      }
    }
  }
  std::int32_t changedPixels() const {
    std::int32_t n = 0;
    // Transparent pixels count as changed too, since they set the top bit, so a glyph drawn in
    // full adds 4.
    for (std::int32_t p : frame_) n += p != 0x00111111;
    return n;
  }
};

// The pen advances by glyph width plus spacing, 2 + 2, so B lands at 10 and A at 14. The A after
// the 0 is not drawn, which leaves two glyphs, or 8 pixels.
TEST_F(TinyFont, DrawTextPlacesGlyphsBySpacing) {
  std::vector<std::int16_t> text{'B', 'A', 0, 'A'};  // stops at the first 0
  ShortArray textView{static_cast<std::int32_t>(text.size()), text.data()};
  drawText(font_, textView, 2, frameView_, 10, 20);
  expectCell(10, 20, 1, "B");
  expectCell(14, 20, 0, "A");
  EXPECT_EQ(changedPixels(), 8);
}

TEST_F(TinyFont, DrawTextOfEmptyTextDrawsNothing) {
  std::vector<std::int16_t> text{0, 'A'};
  ShortArray textView{2, text.data()};
  drawText(font_, textView, 2, frameView_, 10, 20);
  EXPECT_EQ(changedPixels(), 0);
}

// Listed or not, every code draws something: 'C' has no cell and its offset is 0, and codes
// outside 0..127 fall back to cell 0 as well.
TEST_F(TinyFont, UnlistedCodesDrawCellZero) {
  const struct {
    std::int32_t code, wantCell;
  } cases[] = {{'A', 0}, {'B', 1}, {'C', 0}, {0, 0}, {127, 0}, {128, 0}, {-1, 0}, {0xFFFF, 0}, {INT_MIN, 0}};
  for (const auto& c : cases) {
    // Restores the background so that the count below covers this case's glyph alone.
    std::fill(frame_.begin(), frame_.end(), 0x00111111);
    drawGlyph(font_, c.code, frameView_, 100, 100);
    expectCell(100, 100, c.wantCell, "code " + std::to_string(c.code));
    EXPECT_EQ(changedPixels(), 4) << "code " << c.code;
  }
}

TEST_F(TinyFont, GlyphsClipAtTheFrameEdge) {
  std::vector<std::int16_t> text{'A', 'B', 0};
  ShortArray textView{3, text.data()};
  // At y -1 the top row of each glyph is cut off, so frame row 0 shows the cells' second row.
  drawText(font_, textView, 0, frameView_, 317, -1);  // A at 317..318, B at 319..320, row 0 only
  EXPECT_EQ(at(317, 0), 0x0A0003);
  EXPECT_EQ(at(318, 0), 0x0A0004);
  EXPECT_EQ(at(319, 0), static_cast<std::int32_t>(0x80111111u));
  // Two pixels of A and one of B. A fourth would mean that the column at 320 had wrapped into the
  // next frame row.
  EXPECT_EQ(changedPixels(), 3);
}

}  // namespace
}  // namespace vok::runtime
