// The reading direction against the peers: files written by giflib (made
// here, in memory) and by ImageMagick (tests/gif/data/magick_*.gif, made with
// `convert`) decode with our reader to what giflib's DGifSlurp decodes:
// the same screen, frames, pixels (table colours, the transparent index as
// 0x80000000), delays and comment.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "gif/gif.h"
#include "runtime/array.h"
#include "runtime/cursor.h"

namespace vok::gif {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kTransparentPixel = static_cast<std::int32_t>(0x80000000u);

// ---- giflib as the writer ----

int appendBytes(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

struct PeerFrame {
  std::vector<std::uint8_t> indices;
  int delay;
  int transparent;  // -1: no graphic control extension
};

struct PeerFile {
  int width, height;
  std::vector<GifColorType> colours;  // a power of two entries
  std::vector<PeerFrame> frames;
  std::string comment;  // empty: none
  bool loop;
};

Bytes writeWithGiflib(const PeerFile& f) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, appendBytes, &error);
  EXPECT_NE(gif, nullptr);
  EGifSetGifVersion(gif, true);
  ColorMapObject* map =
      GifMakeMapObject(static_cast<int>(f.colours.size()), f.colours.data());
  EXPECT_EQ(EGifPutScreenDesc(gif, f.width, f.height, 8, 0, map), GIF_OK);
  if (f.loop) {
    const GifByteType loop[3] = {1, 0, 0};
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
    EGifPutExtensionBlock(gif, 3, loop);
    EGifPutExtensionTrailer(gif);
  }
  if (!f.comment.empty()) {
    EXPECT_EQ(EGifPutComment(gif, f.comment.c_str()), GIF_OK);
  }
  for (const PeerFrame& frame : f.frames) {
    if (frame.transparent >= 0 || frame.delay != 0) {
      GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, frame.delay,
                               frame.transparent >= 0 ? frame.transparent : NO_TRANSPARENT_COLOR};
      GifByteType ext[4];
      EGifGCBToExtension(&gcb, ext);
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    }
    EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, f.width, f.height, false, nullptr), GIF_OK);
    std::vector<GifPixelType> row(static_cast<std::size_t>(f.width));
    for (int y = 0; y < f.height; ++y) {
      std::memcpy(row.data(), frame.indices.data() + static_cast<std::size_t>(y) * f.width, row.size());
      EXPECT_EQ(EGifPutLine(gif, row.data(), f.width), GIF_OK);
    }
  }
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  GifFreeMapObject(map);
  return out;
}

// ---- giflib as the reference reader ----

struct Input {
  const Bytes* bytes;
  std::size_t at;
};

int takeBytes(GifFileType* gif, GifByteType* to, int n) {
  auto* in = static_cast<Input*>(gif->UserData);
  std::size_t left = in->bytes->size() - in->at;
  std::size_t take = std::min(left, static_cast<std::size_t>(n));
  std::memcpy(to, in->bytes->data() + in->at, take);
  in->at += take;
  return static_cast<int>(take);
}

struct Expected {
  int width = 0, height = 0;
  std::vector<std::vector<std::int32_t>> frames;
  std::vector<int> delays;
};

// What the file holds by giflib's reading; false (with a message) when the
// file lies outside the subset our reader is built for.
bool decodeWithGiflib(const Bytes& file, Expected& want, std::string& why) {
  Input in{&file, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&in, takeBytes, &error);
  if (!gif || DGifSlurp(gif) != GIF_OK) {
    why = "giflib cannot read it";
    return false;
  }
  want.width = gif->SWidth;
  want.height = gif->SHeight;
  bool inSubset = gif->SColorMap != nullptr && gif->ImageCount <= kFrameSlots;
  for (int i = 0; inSubset && i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    const GifImageDesc& d = image.ImageDesc;
    inSubset = d.Width == gif->SWidth && d.Height == gif->SHeight && !d.ColorMap && !d.Interlace;
    if (!inSubset) break;
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    DGifSavedExtensionToGCB(gif, i, &gcb);
    std::vector<std::int32_t> pixels(static_cast<std::size_t>(d.Width) * d.Height);
    for (std::size_t p = 0; p < pixels.size(); ++p) {
      int index = image.RasterBits[p];
      const GifColorType& c = gif->SColorMap->Colors[index % gif->SColorMap->ColorCount];
      pixels[p] = index == gcb.TransparentColor ? kTransparentPixel : c.Red | c.Green << 8 | c.Blue << 16;
    }
    want.frames.push_back(pixels);
    want.delays.push_back(static_cast<std::int16_t>(gcb.DelayTime));
  }
  DGifCloseFile(gif, &error);
  if (!inSubset) why = "outside the subset (local table, interlace, partial image or no global table)";
  return inSubset;
}

void expectSameAsGiflib(Bytes file, const std::string& what, const std::string* comment) {
  Expected want;
  std::string why;
  ASSERT_TRUE(decodeWithGiflib(file, want, why)) << what << ": " << why;
  runtime::BlockList memory;
  runtime::BlockListScope scope(memory);
  runtime::ByteArray bytes{static_cast<std::int32_t>(file.size()), file.data()};
  GifReader* reader = createGifReader();
  runtime::startCursor(reader->cursor, &bytes, 0);
  GifImage* got = decodeGif(*reader);
  ASSERT_NE(got, nullptr) << what;
  EXPECT_EQ(got->width, want.width) << what;
  EXPECT_EQ(got->height, want.height) << what;
  ASSERT_EQ(got->frames->count, static_cast<int>(want.frames.size())) << what;
  for (int f = 0; f < got->frames->count; ++f) {
    const GifFrame& frame = *(*got->frames)[f];
    std::vector<std::int32_t> pixels(frame.pixels->begin(), frame.pixels->end());
    EXPECT_EQ(pixels, want.frames[static_cast<std::size_t>(f)]) << what << ": frame " << f;
    EXPECT_EQ(frame.delay, want.delays[static_cast<std::size_t>(f)]) << what << ": frame " << f;
  }
  if (comment) {
    ASSERT_NE(got->comment, nullptr) << what;
    EXPECT_EQ(std::string(got->comment->begin(), got->comment->end()), *comment) << what;
  }
}

std::vector<GifColorType> colourRamp(int n, std::mt19937& rng) {
  std::vector<GifColorType> colours(static_cast<std::size_t>(n));
  for (auto& c : colours) {
    c.Red = static_cast<GifByteType>(rng());
    c.Green = static_cast<GifByteType>(rng());
    c.Blue = static_cast<GifByteType>(rng());
  }
  return colours;
}

// Indices in runs and gradients, with some noise: strings of every length.
std::vector<std::uint8_t> picture(int w, int h, int colours, int style, std::mt19937& rng) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int v = style == 0   ? static_cast<int>(rng() % 65536)
              : style == 1 ? (x / 3 + y / 5)
                           : ((x * x + y * y) / 40 + (rng() % 9 == 0 ? 1 : 0));
      p[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(v % colours);
    }
  }
  return p;
}

TEST(ReaderPeer, FilesWrittenByGiflib) {
  std::mt19937 rng(4242);
  struct Case {
    int width, height, colours, frames;
    bool transparent, loop;
    int commentLength;
  };
  const Case cases[] = {
      {1, 1, 2, 1, false, false, 0},     {3, 5, 2, 1, true, false, 5},
      {17, 9, 4, 2, false, true, 0},     {100, 60, 16, 1, true, false, 300},
      {320, 180, 256, 3, true, true, 0}, {640, 360, 256, 1, false, false, 1},
      {255, 1, 8, 2, false, true, 255},  {1, 300, 32, 1, true, false, 0},
  };
  for (const Case& c : cases) {
    PeerFile f{c.width, c.height, colourRamp(c.colours, rng), {}, {}, c.loop};
    for (int i = 0; i < c.frames; ++i) {
      int delay = i == 1 ? 0x8123 : 7 * i;
      f.frames.push_back(PeerFrame{picture(c.width, c.height, c.colours, i % 3, rng), delay,
                                   c.transparent ? (i + 1) % c.colours : -1});
    }
    for (int i = 0; i < c.commentLength; ++i) f.comment.push_back(static_cast<char>('a' + i % 26));
    std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + ", " +
                       std::to_string(c.colours) + " colours, " + std::to_string(c.frames) + " frames";
    expectSameAsGiflib(writeWithGiflib(f), what, c.commentLength ? &f.comment : nullptr);
  }
}

TEST(ReaderPeer, FilesWrittenByImageMagick) {
  struct Case {
    const char* file;
    const char* comment;  // nullptr: not checked
  };
  const Case cases[] = {
      {"magick_gradient16.gif", nullptr},   {"magick_plasma256.gif", nullptr},
      {"magick_animation.gif", nullptr},    {"magick_transparent.gif", nullptr},
      {"magick_mono.gif", nullptr},
      {"magick_comment.gif", "written by the peer, read by us: a comment of some length"},
  };
  for (const Case& c : cases) {
    std::ifstream in(std::string(VOK_GIF_TEST_DATA) + "/" + c.file, std::ios::binary);
    ASSERT_TRUE(in) << c.file;
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string comment = c.comment ? c.comment : "";
    expectSameAsGiflib(file, c.file, c.comment ? &comment : nullptr);
  }
}

}  // namespace
}  // namespace vok::gif
