#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "../gif/reader_fixtures.h"
#include "app/bench_state.h"
#include "runtime/resources.h"
#include "runtime/strings.h"
#include "scene_fixture.h"

namespace vok::app {
namespace {

using gif::testing::append;
using gif::testing::appendText;
using gif::testing::Bytes;
using gif::testing::packCodes;
using gif::testing::plainCodes;
using gif::testing::subBlocks;

constexpr std::int32_t kTransparent = static_cast<std::int32_t>(0x80000000u);

// A 20 x 2 digit image: ten 2 x 2 cells, pixel (x, y) of colour index
// (x + y) % 2, index 1 transparent; the comment names the cells.
Bytes tinyFontImage(bool withComment, const char* commentText = "2x2 0123456789") {
  Bytes gif;
  appendText(gif, "GIF89a");
  append(gif, {20, 0, 2, 0});        // logical screen 20 x 2
  append(gif, {0x80, 0, 0});         // global table of 2 entries; background 0; aspect 0
  append(gif, {0x44, 0x00, 0x00});   // index 0: red 0x44
  append(gif, {0xF0, 0xC0, 0x30});   // index 1 (transparent below)
  append(gif, {0x21, 0xF9, 4, 0x01, 0, 0, 1, 0});  // graphic control: transparent index 1
  if (withComment) {
    append(gif, {0x21, 0xFE});
    Bytes comment;
    appendText(comment, commentText);
    append(gif, subBlocks(comment));
  }
  append(gif, {0x2C, 0, 0, 0, 0, 20, 0, 2, 0, 0});  // image at (0, 0), 20 x 2, no local table
  gif.push_back(2);                                  // LZW minimum code size
  std::vector<int> indices;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 20; ++x) indices.push_back((x + y) % 2);
  }
  append(gif, subBlocks(packCodes(plainCodes(indices, 2))));
  gif.push_back(0x3B);  // trailer
  return gif;
}

class ReadoutFontTest : public testing::SceneTest {
 protected:
  ReadoutFontTest() { state->font = nullptr; }

  BuildResult decode(Bytes bytes) {
    held = bytes;
    array = runtime::ByteArray{static_cast<std::int32_t>(held.size()), held.data()};
    return decodeReadoutFont(*state, &array);
  }

  Bytes held;
  runtime::ByteArray array;
};

TEST_F(ReadoutFontTest, CutsTheDigitCellsFromTheImage) {
  ASSERT_EQ(decode(tinyFontImage(true)), BuildResult::built);
  ASSERT_NE(state->gifReader, nullptr);
  const runtime::BitmapFont& font = *state->font;
  EXPECT_EQ(font.imageWidth, 20);
  EXPECT_EQ(font.imageHeight, 2);
  EXPECT_EQ(font.glyphWidth, 2);
  EXPECT_EQ(font.glyphHeight, 2);
  for (std::int32_t code = 0; code < 128; ++code) {
    std::int32_t want = code >= '0' && code <= '9' ? 2 * (code - '0') : 0;
    EXPECT_EQ((*font.offsets)[code], want) << "code " << code;
  }
  ASSERT_EQ(font.image->count, 40);
  for (std::int32_t k = 0; k < 40; ++k) {
    std::int32_t want = (k % 20 + k / 20) % 2 ? kTransparent : 0x000044;
    EXPECT_EQ((*font.image)[k], want) << "pixel " << k;
  }
}

TEST_F(ReadoutFontTest, NoCommentNoFont) {
  EXPECT_EQ(decode(tinyFontImage(false)), BuildResult::noFont);
  EXPECT_EQ(state->font, nullptr);
}

// Comments whose cells would be cut from outside the 20 x 2 image.
TEST_F(ReadoutFontTest, CellsOutsideTheImageAreRefused) {
  struct Case {
    const char* comment;
    BuildResult want;
  } cases[] = {
      {"2x2 0123456789", BuildResult::built},
      {"2x2 ", BuildResult::built},                          // no characters: all draw the cell at 0
      {"20x2 0", BuildResult::built},                        // one cell as wide as the image
      {"99x99 0123456789", BuildResult::fontDoesNotFit},    // cells larger than the image
      {"1", BuildResult::fontDoesNotFit},                    // no "x": height 0
      {"2x3 0123456789", BuildResult::fontDoesNotFit},      // higher than the image
      {"2x2 0123456789A", BuildResult::fontDoesNotFit},     // an eleventh cell at 20..21
      {"21x2 0", BuildResult::fontDoesNotFit},               // wider than the image
      {"0x2 01", BuildResult::fontDoesNotFit},               // width 0
      {"2x0 01", BuildResult::fontDoesNotFit},               // height 0
      {"2147483647x2 01", BuildResult::fontDoesNotFit},      // the second cell at a wrapped offset
  };
  for (const Case& c : cases) {
    state->font = nullptr;
    EXPECT_EQ(decode(tinyFontImage(true, c.comment)), c.want) << c.comment;
    if (c.want != BuildResult::built) {
      EXPECT_EQ(state->font, nullptr) << c.comment;
    }
  }
}

TEST_F(ReadoutFontTest, UndecodableBytesNoFont) {
  Bytes cut = tinyFontImage(true);
  cut.resize(12);
  const Bytes cases[] = {{}, {'G', 'I', 'F'}, cut};
  for (const Bytes& bytes : cases) {
    EXPECT_EQ(decode(bytes), BuildResult::noFont) << bytes.size() << " bytes";
    EXPECT_EQ(state->font, nullptr);
  }
}

TEST_F(ReadoutFontTest, MissingResourceNoFont) {
  EXPECT_EQ(decodeReadoutFont(*state, nullptr), BuildResult::noFont);
  EXPECT_EQ(state->font, nullptr);
}

// The gold font as start-up builds it.
TEST_F(ReadoutFontTest, EmbeddedGoldFont) {
  const runtime::ByteArray& resource = *runtime::findResource(runtime::fontResourceName());
  ASSERT_GT(resource.count, 13 + 3 * 16);
  ASSERT_EQ(loadReadoutFont(*state), BuildResult::built);
  const runtime::BitmapFont& font = *state->font;
  EXPECT_EQ(font.imageWidth, 320);
  EXPECT_EQ(font.imageHeight, 32);
  EXPECT_EQ(font.glyphWidth, 32);
  EXPECT_EQ(font.glyphHeight, 32);
  for (std::int32_t code = 0; code < 128; ++code) {
    std::int32_t want = code >= '0' && code <= '9' ? 32 * (code - '0') : 0;
    EXPECT_EQ((*font.offsets)[code], want) << "code " << code;
  }
  ASSERT_EQ(font.image->count, 10240);
  // The global table follows the 13-byte header and screen descriptor; its
  // size is 2^(n + 1) for n in the low bits of byte 10. Index 1 is the
  // transparent one.
  ASSERT_EQ(resource[10] & 0x80, 0x80);
  std::int32_t entries = 2 << (resource[10] & 7);
  ASSERT_EQ(entries, 16);
  std::vector<std::int32_t> colours;
  for (std::int32_t k = 0; k < entries; ++k) {
    if (k == 1) continue;
    const std::uint8_t* rgb = resource.data + 13 + 3 * k;
    colours.push_back(rgb[0] | rgb[1] << 8 | rgb[2] << 16);
  }
  EXPECT_EQ(colours[0], 0x000044);
  std::int32_t transparent = 0;
  for (std::int32_t k = 0; k < 10240; ++k) {
    std::int32_t pixel = (*font.image)[k];
    if (pixel == kTransparent) {
      ++transparent;
      continue;
    }
    ASSERT_NE(std::find(colours.begin(), colours.end(), pixel), colours.end())
        << "pixel " << k << " is " << std::hex << pixel << ", not a table colour";
  }
  EXPECT_GT(transparent, 0);
  EXPECT_LT(transparent, 10240);
}

}  // namespace
}  // namespace vok::app
