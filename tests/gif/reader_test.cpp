// The GIF reader: hand-built files, field by field, one scenario a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gif/gif.h"
#include "runtime/array.h"
#include "runtime/cursor.h"
#include "tests/gif/reader_fixtures.h"

namespace vok::gif {
namespace {

using runtime::BlockList;
using runtime::BlockListScope;
using testing::append;
using testing::appendText;
using testing::Bytes;
using testing::packCodes;
using testing::plainCodes;
using testing::subBlocks;
using testing::view;

// The lowest int32 value, with 0x80 in the top byte and zeros below. pixel() leaves the top byte 0
// for a 24-bit colour, so a transparent pixel can't be mistaken for a colour of the table.
constexpr std::int32_t kClear = static_cast<std::int32_t>(0x80000000u);

// "GIF89a", the logical screen descriptor and the global table.
Bytes screen(int width, int height, int packed, const std::vector<std::uint32_t>& colours) {
  // The number of colours is not checked against packed, so the caller must keep them in step:
  // 0x81 announces 2^(1 + 1) = 4 entries, which is the length of kFour.
  // RandomNoiseAfterAValidHeader passes no colours on purpose and fills the table's bytes itself.
  // Without colours the result is 13 bytes long.
  Bytes b;
  appendText(b, "GIF89a");
  b.push_back(width & 0xFF);   // logical screen width, little-endian
  b.push_back(width >> 8 & 0xFF);
  b.push_back(height & 0xFF);  // logical screen height
  b.push_back(height >> 8 & 0xFF);
  b.push_back(packed);  // 0x80 | size: global table of 2^(size + 1) entries
  b.push_back(0);       // background colour index
  b.push_back(0);       // pixel aspect ratio
  for (std::uint32_t c : colours) {
    b.push_back(c >> 16 & 0xFF);  // red, green, blue
    b.push_back(c >> 8 & 0xFF);
    b.push_back(c & 0xFF);
  }
  return b;
}

// Image descriptor at (0, 0), no local table, not interlaced, then the data.
Bytes image(int width, int height, int minCodeSize, const std::vector<int>& indices,
            std::size_t blockSize = 255) {
  // The descriptor takes ten bytes and the minimum code size follows at offset 10. NoneResults
  // patches that offset and RandomNoiseAfterAValidHeader copies the first 11 bytes, so both depend
  // on this layout.
  Bytes b{0x2C, 0, 0, 0, 0};  // separator, left, top
  b.push_back(width & 0xFF);
  b.push_back(width >> 8 & 0xFF);
  b.push_back(height & 0xFF);
  b.push_back(height >> 8 & 0xFF);
  b.push_back(0);            // packed fields
  b.push_back(minCodeSize);  // LZW minimum code size
  // The codes are made with the same minimum code size that the byte above announces. A test that
  // needs the two to disagree must change the byte afterwards. 255 is the most a sub-block can
  // hold, as its length is one byte.
  append(b, subBlocks(packCodes(plainCodes(indices, minCodeSize)), blockSize));
  return b;
}

// Bit 0 of flags says whether the transparent index counts. The delay goes out low byte first, so
// 0x8001 becomes 0x01, 0x80.
Bytes graphicControl(int flags, int delay, int transparent) {
  return Bytes{0x21, 0xF9, 4,  // introducer, label, block size
               static_cast<std::uint8_t>(flags), static_cast<std::uint8_t>(delay & 0xFF),
               static_cast<std::uint8_t>(delay >> 8 & 0xFF), static_cast<std::uint8_t>(transparent),
               0};  // terminator
}

// One sub-block per part, each led by its length in one byte, so a part may hold at most 255
// bytes. An empty part would write a length of 0, which ends the extension there; with no parts at
// all the terminator follows the label directly.
Bytes comment(const std::vector<std::string>& parts) {
  Bytes b{0x21, 0xFE};
  for (const std::string& p : parts) {
    b.push_back(static_cast<std::uint8_t>(p.size()));
    appendText(b, p);
  }
  b.push_back(0);
  return b;
}

// The application extension that makes an animation loop for ever.
Bytes netscapeLoop() {
  Bytes b{0x21, 0xFF, 11};
  appendText(b, "NETSCAPE2.0");
  append(b, {3, 1, 0, 0, 0});  // sub-block id 1, loop count 0, terminator
  return b;
}

// Four colours, to go with a packed byte of 0x81. The entries differ from one another and in all
// three channels, so a wrong index or swapped red and blue shows up in a comparison.
const std::vector<std::uint32_t> kFour{0x112233, 0x445566, 0x778899, 0xAABBCC};

// Pixel as the reader gives it: red in the low byte.
std::int32_t pixel(std::uint32_t rgb) {
  // Red moves from the top to the bottom, green stays and blue goes up: 0x112233 becomes 0x11 |
  // 0x2200 | 0x330000 = 0x332211.
  return static_cast<std::int32_t>((rgb >> 16) | (rgb & 0xFF00) | (rgb & 0xFF) << 16);
}

// Gives the tests an active block list and keeps the input bytes alive next to the array records
// that view them. decode() stores a file, views it, points a fresh reader's cursor at the view and
// runs the reader, so no reader state passes from one call to the next.
class ReaderTest : public ::testing::Test {
 protected:
  GifImage* decode(Bytes file) {
    files_.push_back(std::move(file));
    arrays_.push_back(view(files_.back()));
    GifReader* reader = createGifReader();
    // The cursor is given the address of the element in arrays_, not of a local, and nothing may
    // be added to or removed from arrays_ until decodeGif returns.
    runtime::startCursor(reader->cursor, &arrays_.back(), 0);
    return decodeGif(*reader);
  }
  // Copies the frame into a vector that EXPECT_EQ can compare and print. There are no checks here:
  // the image must not be null and the frame must exist, so tests assert on both first.
  static std::vector<int> pixels(const GifImage* image, int frame) {
    const IntArray& p = *(*image->frames)[frame]->pixels;
    return std::vector<int>(p.begin(), p.end());
  }
  // Builds the string from a range and not from a C string, so zero bytes inside a comment would
  // be kept. A null comment has to be ruled out by the caller.
  static std::string text(const ByteArray* bytes) {
    return std::string(bytes->begin(), bytes->end());
  }

  // memory_ must stay declared before scope_: the scope is constructed from it, and members are
  // destroyed in reverse order, so the scope ends while the list still exists.
  BlockList memory_;
  BlockListScope scope_{memory_};
  std::vector<Bytes> files_{};
  std::vector<ByteArray> arrays_ = std::vector<ByteArray>(0);

  // With room for 64, elements stay where they are for that many decodes. The two loops that
  // decode the most files clear both vectors as they go.
  void SetUp() override { arrays_.reserve(64); files_.reserve(64); }
};

// A 2 x 2 four-colour file: one image, no extension.
Bytes smallFile(const std::vector<int>& indices = {0, 1, 2, 3}) {
  Bytes b = screen(2, 2, 0x81, kFour);
  append(b, image(2, 2, 2, indices));
  b.push_back(0x3B);
  return b;
}

TEST_F(ReaderTest, SmallFileDecodesToItsColours) {
  GifImage* g = decode(smallFile());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->width, 2);
  EXPECT_EQ(g->height, 2);
  ASSERT_EQ(g->frames->count, 1);
  // Without a graphic control extension the delay is 0, and without a comment extension the
  // comment is null, not empty.
  EXPECT_EQ((*g->frames)[0]->delay, 0);
  EXPECT_EQ(g->comment, nullptr);
  EXPECT_EQ(pixels(g, 0), (std::vector<int>{pixel(0x112233), pixel(0x445566), pixel(0x778899),
                                             pixel(0xAABBCC)}));
}

TEST_F(ReaderTest, SignatureIsNotExamined) {
  Bytes b = smallFile();
  // The six signature bytes are overwritten in place, so the screen size and all that follows keep
  // their offsets and the pixels must match those of the untouched file.
  for (int i = 0; i < 6; ++i) b[i] = 0;
  GifImage* g = decode(b);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(pixels(g, 0), pixels(decode(smallFile()), 0));
}

TEST_F(ReaderTest, GraphicControlAppliesToTheNextImageOnly) {
  Bytes b = screen(2, 1, 0x81, kFour);
  append(b, graphicControl(0x01, 0x8001, 2));  // transparent index 2, delay sign-extended
  append(b, image(2, 1, 2, {2, 3}));
  // It uses the same indices as the first image. If transparent index 2 were still in force, the
  // first pixel would come out as kClear instead of 0x778899.
  append(b, image(2, 1, 2, {2, 3}));            // no extension of its own
  append(b, graphicControl(0x00, 7, 0));        // flag clear: index 0 stays opaque
  append(b, image(2, 1, 2, {0, 2}));
  b.push_back(0x3B);
  GifImage* g = decode(b);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->frames->count, 3);
  EXPECT_EQ(pixels(g, 0), (std::vector<int>{kClear, pixel(0xAABBCC)}));
  // The 16-bit delay is read as signed: 0x8001 is 32769, and 32769 - 65536 = -32767.
  EXPECT_EQ((*g->frames)[0]->delay, 0x8001 - 0x10000);
  EXPECT_EQ(pixels(g, 1), (std::vector<int>{pixel(0x778899), pixel(0xAABBCC)}));
  EXPECT_EQ((*g->frames)[1]->delay, 0);
  EXPECT_EQ(pixels(g, 2), (std::vector<int>{pixel(0x112233), pixel(0x778899)}));
  EXPECT_EQ((*g->frames)[2]->delay, 7);
}

TEST_F(ReaderTest, Comments) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> comments;
    const char* want;  // nullptr: no comment
  };
  // No comment and an empty comment are different results: the first wants a null pointer, the
  // second an array of no bytes. The last row puts the image separator, extension introducer and
  // trailer inside the text, where they must be taken as data because the sub-block length covers
  // them.
  const Case cases[] = {
      {"none", {}, nullptr},
      {"one sub-block of five bytes", {{"hello"}}, "hello"},
      {"the last comment extension wins", {{"first"}, {"second"}}, "second"},
      {"sub-blocks concatenated", {{"32x32", " 0123", "456789"}}, "32x32 0123456789"},
      {"zero-length first sub-block", {{}}, ""},
      {"bytes that look like blocks", {{"\x2C\x21\x3B"}}, "\x2C\x21\x3B"},
  };
  for (const Case& c : cases) {
    Bytes b = screen(2, 2, 0x81, kFour);
    for (const auto& parts : c.comments) append(b, comment(parts));
    // The image comes after the comments, so the frame count checked below also shows that the
    // reader stopped at the end of the last comment and not inside it.
    append(b, image(2, 2, 2, {0, 1, 2, 3}));
    b.push_back(0x3B);
    GifImage* g = decode(b);
    ASSERT_NE(g, nullptr) << c.name;
    ASSERT_EQ(g->frames->count, 1) << c.name;
    if (!c.want) {
      EXPECT_EQ(g->comment, nullptr) << c.name;
    } else {
      ASSERT_NE(g->comment, nullptr) << c.name;
      EXPECT_EQ(text(g->comment), c.want) << c.name;
    }
  }
}

TEST_F(ReaderTest, ExtensionsNotReadAreSkippedWhole) {
  struct Case {
    const char* name;
    Bytes extension;
  };
  Bytes hostile{0x21, 0xFF, 11};  // application extension whose data holds 0x2C, 0x21, 0x3B
  appendText(hostile, "XMP DataXMP");
  // Two sub-blocks, of five and two bytes, then the terminator. The 0x00 inside the first is data,
  // so skipping has to go by the lengths and not look for a zero.
  append(hostile, {5, 0x2C, 0x21, 0x3B, 0x2C, 0x00, 2, 0x3B, 0x3B, 0});
  // The length 12 covers the twelve bytes after it, so the final 0 here is still data. The text
  // follows as a sub-block of three bytes, and the 0 after that ends the extension.
  Bytes plainText{0x21, 0x01, 12, 0, 0, 0, 0, 8, 0, 8, 0, 8, 8, 1, 0};  // grid and cell sizes
  append(plainText, {3, 0x2C, 0x21, 0x3B, 0});
  const Case cases[] = {
      {"loop extension", netscapeLoop()},
      {"application extension with block bytes inside", hostile},
      {"plain text extension", plainText},
      {"unknown label, no sub-blocks", {0x21, 0x99, 0}},
  };
  for (const Case& c : cases) {
    Bytes b = screen(2, 2, 0x81, kFour);
    append(b, c.extension);
    // The control block directly follows the extension under test. The delay of 5 and the
    // transparent last pixel come out right when the reader resumes at exactly this byte.
    append(b, graphicControl(0x01, 5, 3));
    append(b, image(2, 2, 2, {0, 1, 2, 3}));
    b.push_back(0x3B);
    GifImage* g = decode(b);
    ASSERT_NE(g, nullptr) << c.name;
    ASSERT_EQ(g->frames->count, 1) << c.name;
    EXPECT_EQ((*g->frames)[0]->delay, 5) << c.name;
    EXPECT_EQ(pixels(g, 0)[3], kClear) << c.name;
  }
}

TEST_F(ReaderTest, StrayBytesBetweenBlocksAreSkipped) {
  Bytes b = screen(2, 2, 0x81, kFour);
  // None of these is 0x2C, 0x21 or 0x3B, so they open no block and the image behind them must
  // still be found.
  append(b, {0x00, 0x99, 0xFF});
  append(b, image(2, 2, 2, {3, 2, 1, 0}));
  append(b, {0x01});
  b.push_back(0x3B);
  append(b, {0x2C, 0x2C});  // after the trailer: never read
  GifImage* g = decode(b);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->frames->count, 1);
  EXPECT_EQ(pixels(g, 0)[0], pixel(0xAABBCC));
}

TEST_F(ReaderTest, DataAfterTheEndCodeBelongsToTheImage) {
  // End code, then padding that holds an image separator, in one sub-block.
  Bytes data = packCodes(plainCodes({1, 2, 3, 0}, 2));
  // Added after packing, so the two bytes lie behind the end code but are counted in the
  // sub-block's length. Resuming straight after the end code would take 0x2C for a new image; the
  // single frame and the comment "after" show that the whole sub-block was consumed.
  data.push_back(0x2C);
  data.push_back(0x21);
  Bytes b = screen(2, 2, 0x81, kFour);
  append(b, {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2});
  append(b, subBlocks(data));
  append(b, comment({"after"}));
  b.push_back(0x3B);
  GifImage* g = decode(b);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->frames->count, 1);
  EXPECT_EQ(pixels(g, 0)[0], pixel(0x445566));
  ASSERT_NE(g->comment, nullptr);
  EXPECT_EQ(text(g->comment), "after");
}

TEST_F(ReaderTest, MorePixelsThanTheImageKeepsRawIndicesAndGoesOn) {
  Bytes b = screen(2, 2, 0x81, kFour);
  Bytes descriptor{0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2};
  append(b, descriptor);
  // Six indices for an image of four pixels, in sub-blocks of one byte, so the surplus spreads
  // over further sub-blocks that must be stepped over before the comment can be found.
  append(b, subBlocks(packCodes(plainCodes({1, 2, 3, 0, 1, 2}, 2)), 1));
  append(b, comment({"next"}));
  append(b, image(2, 2, 2, {3, 3, 3, 3}));
  b.push_back(0x3B);
  GifImage* g = decode(b);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->frames->count, 2);
  // The first four indices stay as they were decoded and the surplus 1, 2 is dropped. The image
  // after it must come out in colours again, so the overflow affects its own frame alone.
  EXPECT_EQ(pixels(g, 0), (std::vector<int>{1, 2, 3, 0})) << "indices, not colours";
  EXPECT_EQ(pixels(g, 1)[0], pixel(0xAABBCC));
  EXPECT_EQ(text(g->comment), "next");
}

TEST_F(ReaderTest, ShortDataLeavesBlackPixels) {
  Bytes b = screen(2, 2, 0x81, kFour);
  // Two indices for four pixels: the other two must be 0, and the image is still accepted. Running
  // out of input where a block could begin counts as the end of the file.
  append(b, image(2, 2, 2, {3, 3}));
  GifImage* g = decode(b);  // no trailer: ends at a block boundary
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(pixels(g, 0), (std::vector<int>{pixel(0xAABBCC), pixel(0xAABBCC), 0, 0}));
}

TEST_F(ReaderTest, ClearCodeIsTwoToTheMinimumCodeSize) {
  struct Case {
    const char* name;
    int packed;  // global table size
    int minCodeSize;
    std::vector<int> indices;
  };
  const std::vector<std::uint32_t> table(256, 0x010203);
  // With a minimum code size of 2, the clear code is 4 and the end code 5, whatever the table
  // holds. Deriving them from a table of two entries would give 2 and 3, and index 3 in the second
  // row would then be read as the end.
  const Case cases[] = {
      // Two table entries, codes of a 4-symbol alphabet: clear code 4, not 2.
      {"table smaller than the alphabet", 0x80, 2, {0, 1, 1, 0}},
      // Index 3 lies beyond the 2-entry table: opaque black, nothing read past it.
      {"index beyond the table", 0x80, 2, {3, 1, 2, 0}},
      {"table larger than the alphabet", 0x87, 2, {3, 1, 2, 0}},
  };
  for (const Case& c : cases) {
    int entries = 1 << ((c.packed & 7) + 1);
    // packed 0x80 gives 1 << 1 = 2 entries and 0x87 gives 1 << 8 = 256. The first two entries are
    // then made distinct, while the rest share one colour.
    std::vector<std::uint32_t> colours(table.begin(), table.begin() + entries);
    colours[0] = 0xFF0000;
    colours[1] = 0x00FF00;
    Bytes b = screen(4, 1, c.packed, colours);
    append(b, image(4, 1, c.minCodeSize, c.indices));
    GifImage* g = decode(b);
    ASSERT_NE(g, nullptr) << c.name;
    std::vector<int> got = pixels(g, 0);
    for (int i = 0; i < 4; ++i) {
      int index = c.indices[static_cast<std::size_t>(i)];
      // The same index 3 wants 0 with the table of two entries, and pixel(0x010203) = 0x030201
      // with the table of 256.
      std::int32_t want = index >= entries ? 0 : pixel(colours[static_cast<std::size_t>(index)]);
      EXPECT_EQ(got[static_cast<std::size_t>(i)], want) << c.name << " pixel " << i;
    }
  }
}

TEST_F(ReaderTest, StalePaletteIsNotVisibleToTheNextFile) {
  // decode() would create a new reader for each file, so this test keeps one by hand and restarts
  // its cursor between the files. The first file loads 0xAABBCC as entry 3; the second has two
  // entries and also uses index 3, which must give 0 and not the colour left from before.
  GifReader* reader = createGifReader();
  Bytes big = screen(1, 1, 0x81, kFour);
  append(big, image(1, 1, 2, {3}));
  Bytes small = screen(1, 1, 0x80, {0xFF0000, 0x00FF00});
  append(small, image(1, 1, 2, {3}));
  ByteArray a = view(big);
  ByteArray s = view(small);
  runtime::startCursor(reader->cursor, &a, 0);
  ASSERT_NE(decodeGif(*reader), nullptr);
  runtime::startCursor(reader->cursor, &s, 0);
  GifImage* g = decodeGif(*reader);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(pixels(g, 0)[0], 0) << "index 3 of a 2-entry table";
}

TEST_F(ReaderTest, NoneResults) {
  struct Case {
    const char* name;
    Bytes file;
  };
  // Writes four indices whatever size the image claims, which keeps even the 32767 x 32767 file
  // tiny.
  auto withImage = [](int sw, int sh, int iw, int ih, int minCodeSize) {
    Bytes b = screen(sw, sh, 0x81, kFour);
    std::vector<int> indices(4, 1);  // the reader's verdict comes before the data
    append(b, image(iw, ih, minCodeSize, indices));
    b.push_back(0x3B);
    return b;
  };
  // Data of size 2; the byte the reader judges is set afterwards.
  auto withMinCodeSize = [&](int size) {
    Bytes b = withImage(2, 2, 2, 2, 2);
    b[13 + 12 + 10] = static_cast<std::uint8_t>(size);  // screen, table, then descriptor byte 10
    return b;
  };
  // One image more than the 256 that LimitsThatStillDecode expects to be accepted.
  Bytes tooManyImages = screen(1, 1, 0x81, kFour);
  for (int i = 0; i < 257; ++i) append(tooManyImages, image(1, 1, 2, {1}));
  // A frame of 4096 x 4096 is 2^24 pixels, so four of them make 2^26, as many as the single 8192 x
  // 8192 frame that ClaimedSizesStayInsideThePixelBudget treats as the whole budget. The fifth
  // goes past it, and the frames before it are not returned either: the result is null.
  Bytes overBudget = screen(4096, 4096, 0x81, kFour);
  for (int i = 0; i < 5; ++i) append(overBudget, image(4096, 4096, 2, {1, 2}));
  const Case cases[] = {
      {"image narrower than the screen", withImage(4, 4, 3, 4, 2)},
      {"image shorter than the screen", withImage(4, 4, 4, 3, 2)},
      {"screen wider than 32767 reads negative", withImage(0x8000, 1, 0x8000, 1, 2)},
      {"minimum code size 0", withImage(2, 2, 2, 2, 0)},
      {"minimum code size 12", withImage(2, 2, 2, 2, 12)},
      {"minimum code size 255", withMinCodeSize(255)},
      {"a 257th image", tooManyImages},
      {"frames past the pixel budget", overBudget},
      {"one image past the pixel budget", withImage(32767, 32767, 32767, 32767, 2)},
      {"empty input", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.file), nullptr) << c.name;
}

// A side of 0 is a size like any other: an image with no frames, or frames
// of no pixels, whose data (here four pixels) does not fit and is skipped.
TEST_F(ReaderTest, ZeroSidedScreensDecodeToFramesWithoutPixels) {
  auto file = [](int width, int height, int images) {
    Bytes b = screen(width, height, 0x81, kFour);
    for (int i = 0; i < images; ++i) append(b, image(width, height, 2, {1, 2, 3, 0}));
    b.push_back(0x3B);
    return b;
  };
  const struct Case {
    const char* name;
    Bytes file;
    int width, height, frames;
  } cases[] = {
      {"0 x 0 without an image", file(0, 0, 0), 0, 0, 0},
      {"0 x 0 with an image", file(0, 0, 1), 0, 0, 1},
      {"0 x 4 with two images", file(0, 4, 2), 0, 4, 2},
      {"4 x 0 with an image", file(4, 0, 1), 4, 0, 1},
  };
  for (const Case& c : cases) {
    GifImage* g = decode(c.file);
    ASSERT_NE(g, nullptr) << c.name;
    EXPECT_EQ(g->width, c.width) << c.name;
    EXPECT_EQ(g->height, c.height) << c.name;
    // With no image the list of frames is empty but present, since the count is read through it.
    // With images, each keeps its place in the list although it has no pixels.
    ASSERT_EQ(g->frames->count, c.frames) << c.name;
    for (GifFrame* frame : *g->frames) EXPECT_EQ(frame->pixels->count, 0) << c.name;
  }
}

TEST_F(ReaderTest, LimitsThatStillDecode) {
  Bytes many = screen(1, 1, 0x81, kFour);
  for (int i = 0; i < 256; ++i) append(many, image(1, 1, 2, {i % 4}));
  GifImage* g = decode(many);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->frames->count, 256);
  // Frame 255 was written with index 255 % 4 = 3, the last colour of kFour, so this checks that
  // the last permitted frame was decoded and not merely counted.
  EXPECT_EQ(pixels(g, 255)[0], pixel(0xAABBCC));

  Bytes wide = screen(4, 1, 0x87, std::vector<std::uint32_t>(256, 0x123456));
  // A minimum code size of 11 means 2048 symbols, a clear code of 2048 and first codes of 12 bits,
  // the widest that GIF allows. Indices 0 and 255 lie in the table of 256; 2047 and 1000 lie
  // beyond it and give 0.
  append(wide, image(4, 1, 11, {2047, 0, 255, 1000}));
  g = decode(wide);
  ASSERT_NE(g, nullptr) << "minimum code size 11";
  EXPECT_EQ(pixels(g, 0), (std::vector<int>{0, pixel(0x123456), pixel(0x123456), 0}));

  Bytes one = screen(2, 1, 0x80, {0x000000, 0xFFFFFF});
  // The smallest alphabet: symbols 0 and 1, clear code 2, end code 3. The 0 wanted for the second
  // pixel is the table's own black, so it is the white first pixel that shows the data was
  // decoded.
  append(one, image(2, 1, 1, {1, 0}));
  g = decode(one);
  ASSERT_NE(g, nullptr) << "minimum code size 1";
  EXPECT_EQ(pixels(g, 0), (std::vector<int>{pixel(0xFFFFFF), 0}));
}

// Sizes a small file can claim, against what one decoding may take: the
// reader's own records (under a megabyte) and at most kGifPixelBudget
// pixels of four bytes, whatever the file says.
TEST_F(ReaderTest, ClaimedSizesStayInsideThePixelBudget) {
  constexpr std::size_t kReaderBytes = std::size_t{1} << 20;
  // Four bytes a pixel: for the 2^26 pixels of an 8192 x 8192 frame this is 256 MiB, plus one for
  // the reader's records.
  constexpr std::size_t kBudgetBytes = kReaderBytes + 4 * static_cast<std::size_t>(kGifPixelBudget);
  struct Case {
    const char* name;
    Bytes file;
    int wantFrames;  // -1: none
    std::size_t maxBytes;
  };
  auto frames = [](int w, int h, int count) {
    Bytes b = screen(w, h, 0x81, kFour);
    // One index per image, however large the image claims to be. Data that ends early is no reason
    // for refusal, so these files are judged by their sizes alone.
    for (int i = 0; i < count; ++i) append(b, image(w, h, 2, {1}));
    b.push_back(0x3B);
    return b;
  };
  // The screen without an image is accepted at the small limit, so a large screen size by itself
  // must not cost pixel memory. In the last row the second frame has to be refused before its
  // pixels are allocated, or the total would be about twice the limit.
  const Case cases[] = {
      {"65535 x 65535 frame: sides read negative", frames(65535, 65535, 1), -1, kReaderBytes},
      {"65535 x 1 frame", frames(65535, 1, 1), -1, kReaderBytes},
      {"32767 x 32767 frame: 2^30 pixels", frames(32767, 32767, 1), -1, kReaderBytes},
      {"32767 x 32767 screen without an image", frames(32767, 32767, 0), 0, kReaderBytes},
      {"8192 x 8192 frame: the whole budget", frames(8192, 8192, 1), 1, kBudgetBytes},
      {"a second 8192 x 8192 frame", frames(8192, 8192, 2), -1, kBudgetBytes},
  };
  for (const Case& c : cases) {
    ASSERT_LT(c.file.size(), 100u) << c.name;
    // A list for each row, in place of the fixture's, so that bytesAllocated() counts one decoding
    // and not the sum of the rows so far.
    BlockList memory;
    BlockListScope scope(memory);
    GifImage* g = decode(c.file);
    // -1 stands for a null result, because 0 is a valid count of frames.
    int got = g ? g->frames->count : -1;
    EXPECT_EQ(got, c.wantFrames) << c.name << ": frames";
    EXPECT_LE(memory.bytesAllocated(), c.maxBytes) << c.name << ": bytes allocated";
  }
}

// A file with every kind of block, used for the cut and flip rows.
Bytes richFile() {
  Bytes b = screen(3, 2, 0x81, kFour);
  append(b, netscapeLoop());
  append(b, comment({"rich", " file"}));
  append(b, graphicControl(0x01, 9, 1));
  // Sub-blocks of two bytes, so that cuts and flips also fall on length bytes in the middle of the
  // image data.
  append(b, image(3, 2, 2, {0, 1, 2, 3, 2, 1}, 2));
  append(b, graphicControl(0x00, 3, 0));
  append(b, image(3, 2, 2, {3, 3, 3, 0, 0, 0}));
  b.push_back(0x3B);
  return b;
}

TEST_F(ReaderTest, CutFilesEndWhereTheyWereCut) {
  const Bytes file = richFile();
  GifImage* whole = decode(file);
  ASSERT_NE(whole, nullptr);
  ASSERT_EQ(whole->frames->count, 2);
  const std::size_t header = 13 + 12;  // screen descriptor and 4-entry table
  for (std::size_t cut = 0; cut < file.size(); ++cut) {
    GifImage* g = decode(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
    // Width and height occupy bytes 6 to 9, so ten bytes are the least that give a size. From
    // there on a cut file must yield an image, even one cut inside the colour table, though before
    // byte 25 it can have no frames.
    if (cut < 10) {
      EXPECT_EQ(g, nullptr) << "cut at " << cut << ": no screen size";
      continue;
    }
    ASSERT_NE(g, nullptr) << "cut at " << cut;
    EXPECT_EQ(g->width, 3);
    EXPECT_LE(g->frames->count, 2) << "cut at " << cut;
    if (cut < header) {
      EXPECT_EQ(g->frames->count, 0) << "cut at " << cut;
    }
    for (int f = 0; f < g->frames->count; ++f) {
      // Every pixel is a colour of the whole file's frame or the black of
      // pixels the data did not reach.
      std::vector<int> got = pixels(g, f);
      std::vector<int> want = pixels(whole, f);
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_TRUE(got[i] == want[i] || got[i] == 0) << "cut at " << cut << " pixel " << i;
      }
    }
    if (g->comment) {
      // A comment is whole or absent: a cut after the first sub-block must not give "rich" on its
      // own.
      EXPECT_EQ(text(g->comment), "rich file") << "cut at " << cut;
    }
  }
}

TEST_F(ReaderTest, FlippedBytesNeverBreakTheReader) {
  const Bytes file = richFile();
  const std::uint8_t flips[] = {0x01, 0x80, 0xFF, 0x2C, 0x21, 0x3B, 0x00};
  for (std::size_t at = 0; at < file.size(); ++at) {
    for (std::uint8_t flip : flips) {
      Bytes b = file;
      // The three block bytes and 0 replace the byte; 0x01, 0x80 and 0xFF are XORed into it,
      // changing the lowest bit, the highest bit or all eight. So 0x03 becomes 0x2C for flip 0x2C,
      // but 0x02 for flip 0x01.
      b[at] = flip == 0x2C || flip == 0x21 || flip == 0x3B || flip == 0 ? flip : b[at] ^ flip;
      GifImage* g = decode(b);
      if (!g) continue;
      // Setting the low byte of the width or height to 0 gives a screen with a zero side while the
      // images still claim 3 x 2. That file must be refused, since a result with a side of 0 fails
      // here.
      ASSERT_GT(g->width, 0);
      ASSERT_GT(g->height, 0);
      for (GifFrame* frame : *g->frames) {
        ASSERT_EQ(frame->pixels->count, g->width * g->height) << "byte " << at;
      }
    }
    // Seven decodes per position, then both vectors are emptied, which keeps them within the 64
    // places reserved. The results are no longer used by then.
    files_.clear();
    arrays_.clear();
  }
}

// Whatever follows the header, a result keeps the header's size, at most 256
// frames of exactly that many pixels, and only pixels the reader can give:
// a table colour or black (top byte 0; an overflowing image keeps its raw
// indices, also top byte 0) or exactly 0x80000000. Noise rich in block
// bytes reaches both outcomes, images and none.
TEST_F(ReaderTest, RandomNoiseAfterAValidHeader) {
  // The seed is fixed and the output of mt19937 is laid down by the C++ standard, so a failing
  // round can be repeated by its number.
  std::mt19937 rng(99);
  int images = 0;
  int nones = 0;
  for (int round = 0; round < 2000; ++round) {
    const int width = 1 + static_cast<int>(rng() % 40);
    const int height = 1 + static_cast<int>(rng() % 40);
    const int tableBits = static_cast<int>(rng() % 8);
    Bytes b = screen(width, height, 0x80 | tableBits, {});
    // The header comes without colours, so the noise fills the table as well. The largest table
    // takes 3 * 256 = 768 bytes of at least 1536, which leaves 768 or more for blocks.
    b.resize(b.size() + 6 * 256 + rng() % 400);
    for (std::size_t i = 13; i < b.size(); ++i) {
      // About a third of the bytes are drawn from the six in the literal: the three block bytes,
      // the two extension labels and 0. The cast keeps the low eight bits, so 0xF9 and 0xFE come
      // out right even where char is signed.
      b[i] = static_cast<std::uint8_t>(rng() % 3 == 0 ? "\x21\x2C\x3B\xF9\xFE\x00"[rng() % 6] : rng());
    }
    if (round % 2 == 1) {
      // Every other file: an image descriptor of the screen's size right
      // after the table, so that noise is also read as image data.
      Bytes descriptor = image(width, height, 1 + static_cast<int>(rng() % 8), {});
      // Eleven bytes cover the descriptor and the minimum code size, leaving the noise after them
      // as sub-blocks. The table has 2 << tableBits entries, so with tableBits 0 the copy starts
      // at 13 + 6 = 19 and with 7 at 13 + 768 = 781.
      std::copy(descriptor.begin(), descriptor.begin() + 11, b.begin() + 13 + 3 * (2 << tableBits));
    }
    GifImage* g = decode(b);
    if (!g) {
      ++nones;
    } else {
      ASSERT_EQ(g->width, width) << "round " << round;
      ASSERT_EQ(g->height, height) << "round " << round;
      ASSERT_NE(g->frames, nullptr) << "round " << round;
      ASSERT_LE(g->frames->count, kFrameSlots) << "round " << round;
      images += g->frames->count > 0 ? 1 : 0;
      for (GifFrame* frame : *g->frames) {
        ASSERT_NE(frame, nullptr) << "round " << round;
        ASSERT_EQ(frame->pixels->count, width * height) << "round " << round;
        for (std::int32_t p : *frame->pixels) {
          // Masking the top byte admits table colours, black and raw indices alike; the one value
          // allowed with a top byte set is exactly kClear.
          ASSERT_TRUE((p & 0xFF000000) == 0 || p == kClear) << "round " << round << ": pixel " << p;
        }
      }
    }
    // The check comes after each decode, so the vectors reach at most 61 elements and stay within
    // the reserved 64.
    if (files_.size() > 60) {
      files_.clear();
      arrays_.clear();
    }
  }
  // Without these two the test could pass with its checks unused, for example if all 2000 files
  // were refused.
  EXPECT_GT(images, 0) << "no round decoded an image";
  EXPECT_GT(nones, 0) << "no round was refused";
}

TEST(MirrorImage, ReversesEveryRowAndSharesTheComment) {
  // A plain TEST has no fixture, so it sets up its own block list and scope before the first
  // newArray.
  BlockList memory;
  BlockListScope scope(memory);
  IntArray* pixels = runtime::newArray<std::int32_t>(6);
  for (int i = 0; i < 6; ++i) (*pixels)[i] = 10 + i;  // rows A B C, D E F
  GifFrame frame{pixels, -3};
  GifFrame* frames[] = {&frame};
  RefArray<GifFrame> list{1, frames};
  ByteArray comment{};
  GifImage source{3, 2, &list, &comment};
  GifImage* m = mirrorImage(source);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->comment, &comment);
  EXPECT_EQ(m->width, 3);
  ASSERT_EQ(m->frames->count, 1);
  const IntArray& got = *(*m->frames)[0]->pixels;
  // The rows 10 11 12 and 13 14 15 are reversed one by one. Reversing the array as a whole would
  // give 15 first, and swapping the rows would give 13 first, so two rows of three tell these
  // apart.
  EXPECT_EQ(std::vector<int>(got.begin(), got.end()), (std::vector<int>{12, 11, 10, 15, 14, 13}));
  EXPECT_EQ((*m->frames)[0]->delay, -3);
  EXPECT_EQ((*pixels)[0], 10) << "source unchanged";

  // Five pixels where 3 x 2 needs six: the mismatch must give null instead of a mirrored image
  // built from a row that is one pixel short.
  IntArray* wrong = runtime::newArray<std::int32_t>(5);
  GifFrame bad{wrong, 0};
  GifFrame* badFrames[] = {&bad};
  RefArray<GifFrame> badList{1, badFrames};
  GifImage badImage{3, 2, &badList, nullptr};
  EXPECT_EQ(mirrorImage(badImage), nullptr) << "frame of 5 pixels in a 3 x 2 image";
}

}  // namespace
}  // namespace vok::gif
