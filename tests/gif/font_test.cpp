// The embedded digit font: its fixed layout, and what it decodes to.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "gif/gif.h"
#include "gif/lzw.h"
#include "runtime/array.h"
#include "runtime/cursor.h"
#include "runtime/resources.h"
#include "runtime/strings.h"

namespace vok::gif {
namespace {

using runtime::BlockList;
using runtime::BlockListScope;

constexpr std::int32_t kTransparent = static_cast<std::int32_t>(0x80000000u);

const runtime::ByteArray& font() {
  runtime::ByteArray* bytes = runtime::findResource(runtime::fontResourceName());
  EXPECT_NE(bytes, nullptr);
  return *bytes;
}

std::vector<int> slice(const runtime::ByteArray& b, int at, int n) {
  return std::vector<int>(b.data + at, b.data + at + n);
}

TEST(FontResource, FixedLayout) {
  const runtime::ByteArray& b = font();
  ASSERT_GT(b.count, 101);
  struct Field {
    const char* name;
    int offset;
    std::vector<int> want;
  };
  const Field fields[] = {
      {"six zero bytes for the signature", 0, {0, 0, 0, 0, 0, 0}},
      // 320 x 32, global table of 16 entries with colour resolution 3, background 0, aspect 0.
      {"screen descriptor", 6, {0x40, 0x01, 0x20, 0x00, 0xB3, 0, 0}},
      {"colour table", 13, {0x44, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x88, 0x44, 0x00, 0xAA, 0x66, 0x00,
                            0xCC, 0x88, 0x22, 0xEE, 0xAA, 0x00, 0xEE, 0xCC, 0x44, 0xEE, 0xEE, 0x99,
                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"comment extension", 61, {0x21, 0xFE, 16, '3', '2', 'x', '3', '2', ' ', '0', '1', '2', '3',
                                 '4', '5', '6', '7', '8', '9', 0}},
      // Transparency flag, delay 0, transparent index 1, terminator.
      {"graphic control extension", 81, {0x21, 0xF9, 4, 0x01, 0, 0, 1, 0}},
      {"image descriptor", 89, {0x2C, 0, 0, 0, 0, 0x40, 0x01, 0x20, 0x00, 0}},
      {"minimum code size", 99, {4}},
  };
  for (const Field& f : fields) {
    EXPECT_EQ(slice(b, f.offset, static_cast<int>(f.want.size())), f.want) << f.name;
  }
  // The image data: sub-blocks from 100 to their terminator, then the trailer as the last byte.
  int at = 100;
  int blocks = 0;
  while (at < b.count && b.data[at] != 0) {
    at += 1 + b.data[at];
    ++blocks;
  }
  EXPECT_GT(blocks, 0);
  EXPECT_EQ(at, b.count - 2) << "terminator";
  EXPECT_EQ(b.data[b.count - 1], 0x3B) << "trailer";
}

TEST(FontResource, ImageDataHoldsExactlyTheImage) {
  BlockList memory;
  BlockListScope scope(memory);
  runtime::ByteArray b = font();
  ByteCursor cursor;
  runtime::startCursor(cursor, &b, 100);
  SubBlockReader blocks;
  LzwDecoder* d = createLzwDecoder();
  IntArray* out = runtime::newArray<std::int32_t>(10240);
  startSubBlocks(blocks, cursor);
  startLzwDecoder(*d, blocks, 16, 5);
  EXPECT_EQ(decodeLzw(*d, *out, 0), 10240);
  EXPECT_EQ(cursor.position, b.count - 1) << "end code in the last data byte, terminator read";
}

class DecodedFont : public ::testing::Test {
 protected:
  void SetUp() override {
    reader_ = createGifReader();
    bytes_ = font();
    runtime::startCursor(reader_->cursor, &bytes_, 0);
    image_ = decodeGif(*reader_);
    ASSERT_NE(image_, nullptr);
  }
  std::int32_t at(int x, int y) const { return (*(*image_->frames)[0]->pixels)[y * 320 + x]; }

  BlockList memory_;
  BlockListScope scope_{memory_};
  GifReader* reader_ = nullptr;
  runtime::ByteArray bytes_{};
  GifImage* image_ = nullptr;
};

TEST_F(DecodedFont, OneFrameWithItsComment) {
  EXPECT_EQ(image_->width, 320);
  EXPECT_EQ(image_->height, 32);
  ASSERT_EQ(image_->frames->count, 1);
  EXPECT_EQ((*image_->frames)[0]->delay, 0);
  EXPECT_EQ((*image_->frames)[0]->pixels->count, 10240);
  ASSERT_NE(image_->comment, nullptr);
  EXPECT_EQ(std::string(image_->comment->begin(), image_->comment->end()), "32x32 0123456789");
}

TEST_F(DecodedFont, PixelsAreTheEdgeTheGoldShadesOrTransparent) {
  // Index 0 is 0x000044 as a pixel (red in the low byte); 2..7 the gold shades.
  const std::set<std::int32_t> allowed{kTransparent, 0x000044, 0x004488, 0x0066AA, 0x2288CC,
                                       0x00AAEE,     0x44CCEE, 0x99EEEE};
  std::set<std::int32_t> seen;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 320; ++x) {
      ASSERT_TRUE(allowed.count(at(x, y))) << "pixel " << x << "," << y << " = " << std::hex << at(x, y);
      seen.insert(at(x, y));
    }
  }
  EXPECT_EQ(seen, allowed) << "every shade used";
}

TEST_F(DecodedFont, EveryDigitReachesTheFourEdgesOfItsCell) {
  for (int cell = 0; cell < 10; ++cell) {
    bool left = false, right = false, top = false, bottom = false;
    for (int i = 0; i < 32; ++i) {
      left |= at(cell * 32, i) != kTransparent;
      right |= at(cell * 32 + 31, i) != kTransparent;
      top |= at(cell * 32 + i, 0) != kTransparent;
      bottom |= at(cell * 32 + i, 31) != kTransparent;
    }
    EXPECT_TRUE(left && right && top && bottom) << "digit " << cell;
  }
}

TEST_F(DecodedFont, DarkEdgeLiesAlongTheRightAndLowerSides) {
  // Every opaque pixel with a transparent right or lower neighbour (or the
  // cell's own edge there) is the edge colour.
  for (int cell = 0; cell < 10; ++cell) {
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        int px = cell * 32 + x;
        if (at(px, y) == kTransparent) continue;
        bool open = x == 31 || y == 31 || at(px + 1, y) == kTransparent ||
                    at(px, y + 1) == kTransparent;
        if (open) {
          EXPECT_EQ(at(px, y), 0x000044) << "digit " << cell << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(DecodedFont, NoTwoDigitsAlike) {
  std::set<std::vector<std::int32_t>> cells;
  for (int cell = 0; cell < 10; ++cell) {
    std::vector<std::int32_t> c;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) c.push_back(at(cell * 32 + x, y) == kTransparent);
    }
    cells.insert(c);
  }
  EXPECT_EQ(cells.size(), 10u);
}

}  // namespace
}  // namespace vok::gif
