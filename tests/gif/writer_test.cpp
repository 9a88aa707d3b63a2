// The animated GIF writer: exact files, the table size per colour count, the
// colour limit, the frames put back after every call, and streams that our
// reader reads back to the frames written.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "gif/gif.h"

namespace vok::gif {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Pixels = std::vector<std::int32_t>;

// Bit 31 alone, a negative number as signed. A pixel below zero is transparent whatever its other
// bits, and the writer leaves exactly this value in its place.
constexpr std::int32_t kClear = static_cast<std::int32_t>(0x80000000u);

struct Frame {
  Pixels pixels;
  std::int32_t delay;
};

// A writer, an image built from frames and an output array, all in one block list.
struct Fixture {
  // Members are set up in the order they stand in: the list, the scope that puts it in force, then
  // the writer made inside that scope. Moving writer above scope would create it outside this
  // list.
  runtime::BlockList memory;
  runtime::BlockListScope scope{memory};
  GifWriter* writer = createGifWriter();
  GifImage image{};
  ByteArray* output = nullptr;

  // Width and height are taken as given and not checked against the pixel counts, which the tests
  // of unwritable images need. Each frame gets an array of its own, even when two frames have
  // equal pixels.
  Fixture(std::int32_t width, std::int32_t height, const std::vector<Frame>& frames,
          std::int32_t outputSize = 1 << 20) {
    image.width = width;
    image.height = height;
    image.frames = runtime::newArray<GifFrame*>(static_cast<std::int32_t>(frames.size()));
    for (std::size_t f = 0; f < frames.size(); ++f) {
      auto* frame = runtime::newRecord<GifFrame>();
      frame->pixels = runtime::newArray<std::int32_t>(static_cast<std::int32_t>(frames[f].pixels.size()));
      for (std::size_t i = 0; i < frames[f].pixels.size(); ++i) {
        (*frame->pixels)[static_cast<std::int32_t>(i)] = frames[f].pixels[i];
      }
      frame->delay = frames[f].delay;
      (*image.frames)[static_cast<std::int32_t>(f)] = frame;
    }
    output = runtime::newArray<std::uint8_t>(outputSize);
    // The cursor is set once, at the start of the array, so that a second encode() appends after
    // the first file.
    startGifOutput(*writer, output);
  }

  // Gives the size of this call's file alone, not the cursor position. On failure it gives -1 -
  // start, with start the cursor position before the call.
  std::int32_t encode() { return encodeGif(*writer, image); }
  Bytes bytes(std::int32_t from, std::int32_t count) const {
    return Bytes(output->data + from, output->data + from + count);
  }
  Pixels pixels(std::int32_t f) const {
    const IntArray& p = *(*image.frames)[f]->pixels;
    return Pixels(p.begin(), p.end());
  }
};

// Distinct opaque colours 0x000000, 0x010203, ... for tables of many entries.
std::int32_t colour(std::int32_t i) { return (i * 0x010203) & 0xFFFFFF; }

// The values differ because 0x010203 is odd, and multiplying by an odd number modulo 2^24 gives no
// repeats. Entry 256 is 0x020300, not entry 0 again, so 257 pixels really need 257 entries.
Pixels distinctColours(std::int32_t count) {
  Pixels pixels(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) pixels[static_cast<std::size_t>(i)] = colour(i);
  return pixels;
}

// The 68 bytes are header 6, screen 7, table 12, loop block 19, graphic control 8, descriptor 10,
// data 5 and trailer 1. The codes are packed low bits first, three bits each: 4 + (0 << 3) + (5 <<
// 6) = 0x144, stored as 0x44 0x01.
TEST(GifWriter, OnePixelFile) {
  Fixture fx(1, 1, {{{0x000000}, 0}});
  const Bytes want = {
      0x47, 0x49, 0x46, 0x38, 0x39, 0x61,                          // "GIF89a"
      0x01, 0x00, 0x01, 0x00, 0x91, 0x00, 0x00,                    // 1 x 1, table of 4, bg 0, aspect 0
      0x00, 0x00, 0x00, 0x56, 0x34, 0x12, 0x56, 0x34, 0x12, 0x56, 0x34, 0x12,  // black, 3 unused
      0x21, 0xFF, 0x0B, 0x4E, 0x45, 0x54, 0x53, 0x43, 0x41, 0x50, 0x45, 0x32, 0x2E, 0x30,  // NETSCAPE2.0
      0x03, 0x01, 0x00, 0x00, 0x00,                                // loop count 0
      0x21, 0xF9, 0x04, 0x04, 0x00, 0x00, 0x00, 0x00,              // disposal 1, delay 0, no transparency
      0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,  // image 1 x 1 at 0, 0
      0x02, 0x02, 0x44, 0x01, 0x00,                                // code size 2; codes 4 0 5
      0x3B,
  };
  ASSERT_EQ(fx.encode(), 68);
  EXPECT_EQ(fx.bytes(0, 68), want);
  EXPECT_EQ(fx.pixels(0), Pixels{0});
}

TEST(GifWriter, TwoFramesWithTransparency) {
  // 0xFF000000 has bit 31 set, so it is a transparent pixel. Red is the low byte, which makes
  // 0xFF0000 blue. The frames become indices 0 1 2 0 and 1 1 0 2.
  Fixture fx(2, 2, {{{static_cast<std::int32_t>(0xFF000000u), 0x00FF00, 0xFF0000, static_cast<std::int32_t>(0xFF000000u)}, 10},
                    {{0x00FF00, 0x00FF00, kClear, 0xFF0000}, 20}});
  ASSERT_EQ(fx.encode(), 93);
  // Table: the transparent entry (red 255), green, blue, one unused.
  EXPECT_EQ(fx.bytes(10, 1), Bytes{0x91});
  EXPECT_EQ(fx.bytes(13, 12), (Bytes{0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0x56, 0x34, 0x12}));
  // Each frame: graphic control (transparent index 0), descriptor, data.
  EXPECT_EQ(fx.bytes(44, 8), (Bytes{0x21, 0xF9, 0x04, 0x05, 10, 0, 0, 0}));
  // Codes 4 0 1 2 at three bits, then 0 and 5 at four: the width grows once the string table has
  // filled codes 6 and 7, the last that three bits can hold.
  EXPECT_EQ(fx.bytes(62, 6), (Bytes{0x02, 0x03, 0x44, 0x04, 0x05, 0x00}));
  EXPECT_EQ(fx.bytes(68, 8), (Bytes{0x21, 0xF9, 0x04, 0x05, 20, 0, 0, 0}));
  EXPECT_EQ(fx.bytes(86, 7), (Bytes{0x02, 0x03, 0x4C, 0x20, 0x05, 0x00, 0x3B}));
  EXPECT_EQ(fx.pixels(0), (Pixels{kClear, 0x00FF00, 0xFF0000, kClear}));
  EXPECT_EQ(fx.pixels(1), (Pixels{0x00FF00, 0x00FF00, kClear, 0xFF0000}));
}

// A table has 2 << n entries, with n the low three bits of the packed byte, repeated in bits 4 to
// 6. The step comes just past a power of two: 4 colours give 0x91 and 4 entries, 5 give 0xA2 and
// 8. One or two colours still get 4 entries.
TEST(GifWriter, PackedByteFollowsColourCount) {
  const struct {
    std::int32_t colours;
    std::uint8_t packed;
  } cases[] = {{1, 0x91},  {2, 0x91},  {4, 0x91},  {5, 0xA2},  {8, 0xA2},   {9, 0xB3},   {16, 0xB3},
               {17, 0xC4}, {32, 0xC4}, {33, 0xD5}, {64, 0xD5}, {65, 0xE6},  {128, 0xE6}, {129, 0xF7},
               {200, 0xF7}, {256, 0xF7}};
  for (const auto& c : cases) {
    Fixture fx(c.colours, 1, {{distinctColours(c.colours), 0}});
    ASSERT_GT(fx.encode(), 0) << c.colours << " colours";
    EXPECT_EQ(fx.output->data[10], c.packed) << c.colours << " colours";
    std::int32_t entries = 2 << (c.packed & 7);
    bool tableRight = true;
    for (std::int32_t j = 0; j < entries; ++j) {
      // Used entries come in the order their colours first appear; the rest of the table is filled
      // with 0x123456.
      std::int32_t want = j < c.colours ? colour(j) : 0x123456;
      const std::uint8_t* rgb = fx.output->data + 13 + 3 * j;
      tableRight &= (rgb[0] | rgb[1] << 8 | rgb[2] << 16) == want;
    }
    EXPECT_TRUE(tableRight) << c.colours << " colours";
    // The NETSCAPE block follows the table straight away.
    EXPECT_EQ(fx.output->data[13 + 3 * entries], 0x21) << c.colours << " colours";
  }
}

TEST(GifWriter, ColourLimit) {
  Pixels opaque255 = distinctColours(255);
  Pixels opaque256 = distinctColours(256);
  Pixels with255AndClear = opaque255;
  with255AndClear.push_back(kClear);
  Pixels with256AndClear = opaque256;
  // Put in the middle so that the last opaque colour is the one without room: by then the
  // transparent pixel has been converted and has to be put back too.
  with256AndClear.insert(with256AndClear.begin() + 100, kClear);
  Pixels opaque257 = distinctColours(257);
  const struct {
    const char* name;
    Pixels pixels;
    bool fits;
  } cases[] = {
      {"256 opaque", opaque256, true},
      {"255 opaque and transparent", with255AndClear, true},
      {"256 opaque and transparent", with256AndClear, false},
      {"257 opaque", opaque257, false},
  };
  for (const auto& c : cases) {
    auto count = static_cast<std::int32_t>(c.pixels.size());
    Fixture fx(count, 1, {{c.pixels, 5}});
    std::int32_t got = fx.encode();
    if (c.fits) {
      EXPECT_GT(got, 0) << c.name;
      continue;
    }
    EXPECT_EQ(got, -1) << c.name;
    // Still 0 and not negative: the colours ran out before any output, so the cursor is neither
    // moved nor marked as failed.
    EXPECT_EQ(fx.writer->cursor.position, 0) << c.name << ": nothing written";
    EXPECT_EQ(fx.output->data[0], 0) << c.name << ": nothing written";
    EXPECT_EQ(fx.pixels(0), c.pixels) << c.name << ": the frame is put back";
  }
}

// The colour that runs out of room lies in a later frame: every frame before
// it, wholly converted by then, is put back too, as a successful call leaves
// it (a transparent pixel as exactly 0x80000000).
TEST(GifWriter, TooManyColoursPutsBackEveryFrame) {
  Pixels first = distinctColours(200);
  Pixels second(200);
  // Colours 150 to 349, the first 50 already in the table. With 200 entries from the first frame,
  // one for the transparent pixel and 55 for colours 200 to 254 the table is full, so colour 255
  // at index 105 fails, well past the transparent pixel at 7.
  for (std::int32_t i = 0; i < 200; ++i) second[static_cast<std::size_t>(i)] = colour(150 + i);
  second[7] = static_cast<std::int32_t>(0x80ABCDEFu);
  Fixture fx(200, 1, {{first, 1}, {second, 2}, {first, 3}});
  EXPECT_EQ(fx.encode(), -1);
  EXPECT_EQ(fx.pixels(0), first);
  Pixels secondBack = second;
  secondBack[7] = kClear;
  EXPECT_EQ(fx.pixels(1), secondBack);
  EXPECT_EQ(fx.pixels(2), first);
}

// The transparent entry holds red 255; an opaque pixel of that very colour
// gets an entry of its own and comes back opaque.
TEST(GifWriter, OpaqueRed255StaysOpaque) {
  Fixture fx(3, 1, {{{kClear, 0x0000FF, 0x0000FF}, 0}, {{0x0000FF, kClear, 0x00FF00}, 0}});
  ASSERT_GT(fx.encode(), 0);
  EXPECT_EQ(fx.bytes(13, 12), (Bytes{0xFF, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0x56, 0x34, 0x12}));
  EXPECT_EQ(fx.pixels(0), (Pixels{kClear, 0x0000FF, 0x0000FF}));
  EXPECT_EQ(fx.pixels(1), (Pixels{0x0000FF, kClear, 0x00FF00}));

  GifReader* reader = createGifReader();
  // A view of the bytes written, cut at the cursor so that the reader sees the file and not the
  // unused rest of the array. It has to outlive the decoding.
  ByteArray file{fx.writer->cursor.position, fx.output->data};
  runtime::startCursor(reader->cursor, &file, 0);
  GifImage* back = decodeGif(*reader);
  ASSERT_NE(back, nullptr);
  const IntArray& frame0 = *(*back->frames)[0]->pixels;
  const IntArray& frame1 = *(*back->frames)[1]->pixels;
  EXPECT_EQ((Pixels(frame0.begin(), frame0.end())), (Pixels{kClear, 0x0000FF, 0x0000FF}));
  EXPECT_EQ((Pixels(frame1.begin(), frame1.end())), (Pixels{0x0000FF, kClear, 0x00FF00}));
}

TEST(GifWriter, WritingTwiceGivesTheSameBytes) {
  Pixels pixels;
  std::mt19937 random(7);
  for (std::int32_t i = 0; i < 40 * 30; ++i) {
    std::uint32_t r = random();
    pixels.push_back(r % 9 == 0 ? static_cast<std::int32_t>(0x80000000u | (r >> 8)) : colour(static_cast<std::int32_t>(r % 70)));
  }
  Fixture fx(40, 30, {{pixels, 3}, {pixels, 4}});
  std::int32_t first = fx.encode();
  ASSERT_GT(first, 0);
  Pixels restored = pixels;
  for (auto& p : restored) p = p < 0 ? kClear : p;
  EXPECT_EQ(fx.pixels(0), restored);
  EXPECT_EQ(fx.pixels(1), restored);
  Bytes once = fx.bytes(0, first);

  ByteArray* again = runtime::newArray<std::uint8_t>(1 << 20);
  // Makes the second file begin at 0 of a fresh array. fx.output still names the first array, so
  // the new bytes are read through again.
  startGifOutput(*fx.writer, again);
  ASSERT_EQ(fx.encode(), first);
  EXPECT_TRUE(Bytes(again->data, again->data + first) == once);
  EXPECT_EQ(fx.pixels(0), restored);
}

TEST(GifWriter, OutputTooSmall) {
  const Pixels pixels = {0x000000, 0x111111, kClear, 0x111111};
  const Pixels restored = pixels;
  {
    // 44 bytes come before the first frame, then 8 of graphic control and 10 of descriptor, so 60
    // bytes run out inside the descriptor, when the pixels are already converted.
    Fixture fx(2, 2, {{pixels, 0}, {pixels, 0}}, 60);
    EXPECT_EQ(fx.encode(), -1);
    EXPECT_EQ(fx.pixels(0), restored);
    EXPECT_EQ(fx.pixels(1), restored);
  }
  {
    // Appending after a first file: -1 - start.
    Fixture fx(2, 2, {{pixels, 0}}, 120);
    std::int32_t first = fx.encode();
    ASSERT_GT(first, 0);
    // One file takes 69 bytes, so 120 hold the first and not the second. The result is -1 - 69 =
    // -70, from which a caller can work out where the failed file began.
    EXPECT_EQ(fx.encode(), -1 - first);
    EXPECT_EQ(fx.pixels(0), restored);
  }
  {
    // A cursor failed before the call writes nothing.
    Fixture fx(2, 2, {{pixels, 0}});
    fx.writer->cursor.position = -1;
    // The rule -1 - start holds here too: -1 - (-1) = 0. A result of 0 is therefore a failure, not
    // an empty file.
    EXPECT_EQ(fx.encode(), 0);
    EXPECT_EQ(fx.pixels(0), restored);
  }
}

// Two frames on one pixel array, a frame shown twice: written as two equal
// images, and the array is the caller's pixels again afterwards.
TEST(GifWriter, FramesSharingPixels) {
  const Pixels pixels = {0x102030, 0x405060, kClear, 0x102030, 0x708090, 0x405060};
  Fixture shared(3, 2, {{pixels, 5}, {{0x111111, 0x111111, 0x111111, 0x222222, 0x222222, 0x222222}, 6}});
  Fixture apart(3, 2, {{pixels, 5}, {{0x111111, 0x111111, 0x111111, 0x222222, 0x222222, 0x222222}, 6},
                       {pixels, 7}});
  // The third frame of `shared` is its first frame's record again, and a
  // fourth frame has the first frame's array under another delay.
  RefArray<GifFrame>* frames = runtime::newArray<GifFrame*>(4);
  (*frames)[0] = (*shared.image.frames)[0];
  (*frames)[1] = (*shared.image.frames)[1];
  (*frames)[2] = (*shared.image.frames)[0];
  (*frames)[3] = runtime::newRecord<GifFrame>();
  (*frames)[3]->pixels = (*shared.image.frames)[0]->pixels;
  (*frames)[3]->delay = 7;
  shared.image.frames = frames;
  // Matches shared frame for frame, with delays 5, 6, 5 and 7, but in separate arrays. The
  // constructor's third frame, with delay 7, moves to fourth place and a new copy with delay 5
  // takes its place.
  RefArray<GifFrame>* apartFrames = runtime::newArray<GifFrame*>(4);
  for (std::int32_t f = 0; f < 3; ++f) (*apartFrames)[f] = (*apart.image.frames)[f];
  (*apartFrames)[3] = (*apart.image.frames)[2];
  (*apartFrames)[2] = runtime::newRecord<GifFrame>();
  (*apartFrames)[2]->pixels = runtime::newArray<std::int32_t>(6);
  std::copy(pixels.begin(), pixels.end(), (*apartFrames)[2]->pixels->begin());
  (*apartFrames)[2]->delay = 5;
  apart.image.frames = apartFrames;

  // The writer converts pixels in place, so a shared array must be converted once and put back
  // once; a second conversion would take indices for colours.
  std::int32_t size = shared.encode();
  ASSERT_GT(size, 0);
  ASSERT_EQ(apart.encode(), size);
  EXPECT_TRUE(shared.bytes(0, size) == apart.bytes(0, size)) << "a shared array writes as separate copies do";
  EXPECT_EQ(shared.pixels(0), pixels);
  EXPECT_EQ(shared.pixels(3), pixels);
}

TEST(GifWriter, SecondFileFollowsTheFirst) {
  Fixture fx(1, 1, {{{0x000000}, 0}});
  ASSERT_EQ(fx.encode(), 68);
  ASSERT_EQ(fx.encode(), 68);
  EXPECT_EQ(fx.bytes(0, 68), fx.bytes(68, 68));
}

TEST(GifWriter, NoFrames) {
  // Still a whole file: 13 bytes of header and screen, 12 of table, 19 of loop block and 1
  // trailer. No colour is used, so the table is filler from its first entry at 13 to its last at
  // 22.
  Fixture fx(5, 4, {});
  ASSERT_EQ(fx.encode(), 45);
  EXPECT_EQ(fx.bytes(6, 7), (Bytes{5, 0, 4, 0, 0x91, 0, 0}));
  EXPECT_EQ(fx.bytes(13, 3), (Bytes{0x56, 0x34, 0x12}));
  EXPECT_EQ(fx.bytes(22, 3), (Bytes{0x56, 0x34, 0x12}));
  EXPECT_EQ(fx.bytes(25, 3), (Bytes{0x21, 0xFF, 0x0B}));
  EXPECT_EQ(fx.bytes(44, 1), Bytes{0x3B});
}

// No pixels: each frame keeps its blocks, its image data a clear code and the
// end code alone (4 and 5 at three bits, 0x2C).
TEST(GifWriter, NoPixels) {
  Fixture fx(0, 3, {{{}, 7}, {{}, 9}});
  ASSERT_EQ(fx.encode(), 89);
  EXPECT_EQ(fx.bytes(6, 7), (Bytes{0, 0, 3, 0, 0x91, 0, 0}));
  EXPECT_EQ(fx.bytes(44, 22), (Bytes{0x21, 0xF9, 0x04, 0x04, 7, 0, 0, 0,              //
                                     0x2C, 0, 0, 0, 0, 0, 0, 3, 0, 0,                 //
                                     0x02, 0x01, 0x2C, 0x00}));
  EXPECT_EQ(fx.bytes(66, 8), (Bytes{0x21, 0xF9, 0x04, 0x04, 9, 0, 0, 0}));
  EXPECT_EQ(fx.bytes(88, 1), Bytes{0x3B});
}

// -2 x -1 gives 2, the very number of pixels, so the product alone would let it pass and the signs
// have to be looked at. 65536 is one more than a two-byte width field can hold.
TEST(GifWriter, UnwritableInputGivesMinusOne) {
  const struct {
    const char* name;
    std::int32_t width;
    std::int32_t height;
  } cases[] = {{"frame shorter than the image", 3, 2}, {"negative width", -2, -1}, {"width past 16 bits", 65536, 1}};
  for (const auto& c : cases) {
    Fixture fx(c.width, c.height, {{{0x111111, 0x222222}, 0}});
    EXPECT_EQ(fx.encode(), -1) << c.name;
    EXPECT_EQ(fx.writer->cursor.position, 0) << c.name;
    EXPECT_EQ(fx.pixels(0), (Pixels{0x111111, 0x222222})) << c.name;
  }
}

// encodeGif leaves its table in the writer: 0x30, 0x20 and 0x10 as entries 0 to 2, then filler.
// The last argument is how many entries to search, so 0x10 is found among 3 and not among 2.
TEST(GifWriter, PaletteIndexFindsTheFirstEntry) {
  Fixture fx(4, 1, {{{0x30, 0x20, 0x30, 0x10}, 0}});
  ASSERT_GT(fx.encode(), 0);
  EXPECT_EQ(paletteIndex(*fx.writer, 0x20, 3), 1);
  EXPECT_EQ(paletteIndex(*fx.writer, 0x10, 3), 2);
  EXPECT_EQ(paletteIndex(*fx.writer, 0x10, 2), -1);
  EXPECT_EQ(paletteIndex(*fx.writer, 0x123456, 4), 3);
  EXPECT_EQ(paletteIndex(*fx.writer, 0x99, 4), -1);
}

// Pixels that differ only in bits 24..30 take entries of their own.
TEST(GifWriter, HighBitsMakeDistinctEntries) {
  Fixture fx(3, 1, {{{0x000010, 0x01000010, 0x000010}, 0}});
  ASSERT_GT(fx.encode(), 0);
  // A written entry has only the low 24 bits, so both show as 0x10 0 0 in the file; the search in
  // the writer's table still tells them apart.
  EXPECT_EQ(paletteIndex(*fx.writer, 0x01000010, 2), 1);
  EXPECT_EQ(fx.bytes(13, 6), (Bytes{0x10, 0, 0, 0x10, 0, 0}));
}

struct RoundTrip {
  const char* name;
  std::int32_t width;
  std::int32_t height;
  std::int32_t frames;
  std::int32_t colours;
  bool transparent;
};

// Frames of smooth bands with scattered pixels, from a set of `colours`.
std::vector<Frame> makeFrames(const RoundTrip& c, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Frame> frames;
  for (std::int32_t f = 0; f < c.frames; ++f) {
    Frame frame{Pixels(static_cast<std::size_t>(c.width * c.height)), static_cast<std::int32_t>(random() % 32768)};
    for (std::int32_t i = 0; i < c.width * c.height; ++i) {
      std::int32_t band = (i % c.width + i / c.width + f) / 3;
      std::int32_t k = random() % 5 == 0 ? static_cast<std::int32_t>(random()) : band;
      // Taken as unsigned because the random value may be negative, and its remainder would then
      // be a negative colour number.
      k = static_cast<std::int32_t>(static_cast<std::uint32_t>(k) % static_cast<std::uint32_t>(c.colours));
      // 97 is odd, so different k below 256 give different results and no more than the asked
      // number of colours appears. For k = 3 it is 291 % 256 = 35.
      frame.pixels[static_cast<std::size_t>(i)] = colour(k * 97 % 256);
    }
    // Needs at least one pixel, since a remainder by zero is undefined; the case without pixels
    // has transparent false.
    if (c.transparent) frame.pixels[random() % frame.pixels.size()] = kClear;
    frames.push_back(frame);
  }
  return frames;
}

TEST(GifWriter, ReaderReadsBackWhatWasWritten) {
  const RoundTrip cases[] = {
      {"1 x 1", 1, 1, 1, 1, false},
      {"one row", 300, 1, 1, 7, false},
      {"one column", 1, 300, 1, 7, true},
      {"2 colours", 17, 13, 2, 2, false},
      {"16 colours, 5 frames", 64, 48, 5, 16, true},
      {"256 colours", 320, 180, 2, 256, false},
      {"255 colours and transparent", 320, 180, 3, 255, true},
      {"odd size, 100 colours", 101, 77, 4, 100, true},
      {"256 frames", 5, 3, 256, 20, true},
      {"no pixels", 0, 4, 2, 1, false},
  };
  for (const auto& c : cases) {
    std::vector<Frame> frames = makeFrames(c, 11);
    Fixture fx(c.width, c.height, frames, 1 << 22);
    std::int32_t size = fx.encode();
    ASSERT_GT(size, 0) << c.name;
    GifReader* reader = createGifReader();
    ByteArray file{size, fx.output->data};
    runtime::startCursor(reader->cursor, &file, 0);
    GifImage* back = decodeGif(*reader);
    ASSERT_NE(back, nullptr) << c.name;
    EXPECT_EQ(back->width, c.width) << c.name;
    EXPECT_EQ(back->height, c.height) << c.name;
    ASSERT_EQ(back->frames->count, c.frames) << c.name;
    for (std::int32_t f = 0; f < c.frames; ++f) {
      const GifFrame& got = *(*back->frames)[f];
      EXPECT_EQ(got.delay, frames[static_cast<std::size_t>(f)].delay) << c.name << ", frame " << f;
      // The decoded frame is compared with the frame as put back, and that with the frame first
      // made, so together they show that the file holds the original pixels.
      EXPECT_TRUE(Pixels(got.pixels->begin(), got.pixels->end()) == fx.pixels(f)) << c.name << ", frame " << f;
      EXPECT_TRUE(fx.pixels(f) == frames[static_cast<std::size_t>(f)].pixels) << c.name << ", frame " << f;
    }
  }
}

}  // namespace
}  // namespace vok::gif
