// GIF throughput, ours against giflib, in Mpixel/s (pixels of all frames per
// second), on three pictures:
//   picture  one 1920 x 1080 frame of 256 colours in smooth regions: shaded
//            sky, shaded discs, striped ground;
//   anim     64 frames of 320 x 180 of a busy pattern drifting through one
//            256-colour set, the colour changing every few pixels;
//   font     the embedded digit font (a 320 x 32 stand-in with 16 shades on a
//            transparent background while the resource is still empty).
// Rows, for each picture:
//   gif/encode/ours     encodeGif from pixels: palette, LZW, sub-blocks, restore;
//   gif/encode/giflib   EGifPutLine of the same colour indices with the same
//                       table, blocks and extensions, into memory (OutputFunc);
//   gif/encode/linear   the LZW stage alone with the table scanned per symbol
//                       (findRoot/findEntry), for scale, over the first
//                       2^18 pixels (the first three pictures only);
//   gif/encode/lzw      our LZW stage alone (encodeLzw) over the same indices
//                       giflib is given, into sub-blocks;
//   gif/decode/ours     decodeGif of our file, to pixels;
//   gif/decode/giflib   DGifSlurp of the same file from memory (InputFunc), to
//                       colour indices;
//   gif/decode/alloc    what the frames' fresh pixel arrays cost before a
//                       pixel is decoded: each from the block list of the
//                       call, every page written once; part of ours, for
//                       scale (giflib's indices take a quarter of the bytes,
//                       mostly from memory malloc keeps).
// Figure Mpixel_per_s. Targets: ours at least 2 x giflib encoding (but for
// dither16, which is there for decoding) and 1.5 x giflib decoding, per
// picture; the LZW stage alone over giflib for scale.
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/rounds.h"
#include "gif/gif.h"
#include "runtime/resources.h"

namespace vok::gif {
namespace {

constexpr std::int32_t kTransparent = static_cast<std::int32_t>(0x80000000u);

// One picture in every form the rows need, made once.
struct Picture {
  std::string name;
  GifImage* image = nullptr;                     // pixels, in the process block list
  std::vector<std::uint8_t> file;                // our GIF of it
  std::vector<std::vector<std::uint8_t>> indices;  // per frame, as our file holds them
  std::vector<GifColorType> table;               // the global table, 2^n entries
  std::int32_t minimumCodeSize = 0;
  std::int32_t transparentIndex = -1;
  std::int64_t pixels = 0;                       // all frames
  bool scanRow = false;                          // the gif/encode/linear row
};

// 256 colours along a hue circle with a slow ramp in brightness.
std::int32_t paletteColour(std::int32_t i) {
  std::int32_t r = 128 + (i * 37 % 128), g = (i * 3) & 0xFF, b = 255 - i;
  return r | g << 8 | b << 16;
}

GifImage* newImage(std::int32_t width, std::int32_t height, std::int32_t frames) {
  auto* image = runtime::newRecord<GifImage>();
  image->width = width;
  image->height = height;
  image->frames = runtime::newArray<GifFrame*>(frames);
  for (std::int32_t f = 0; f < frames; ++f) {
    auto* frame = runtime::newRecord<GifFrame>();
    frame->pixels = runtime::newArray<std::int32_t>(width * height);
    frame->delay = 4;
    (*image->frames)[f] = frame;
  }
  return image;
}

// A busy pattern: diagonal bands crossed by rings around two centres, the
// colour changing every four or five pixels along a row.
std::int32_t busyIndex(std::int32_t x, std::int32_t y, std::int32_t phase) {
  std::int32_t dx = x - 700, dy = y - 400, ex = x - 1500, ey = y - 800;
  std::int32_t ring = (dx * dx + dy * dy) / 9000 + (ex * ex + ey * ey) / 14000;
  return ((x + 2 * y) / 23 + ring + phase) & 0xFF;
}

// Smooth regions: a sky of 64 shades top to bottom, three discs shaded from
// the centre out in 64 shades each, and a flat ground of 64 stripes of
// slowly varying width; 256 colours in all.
std::int32_t smoothIndex(std::int32_t x, std::int32_t y) {
  struct Disc {
    std::int32_t x, y, r;
  };
  static const Disc discs[3] = {{480, 420, 300}, {1300, 300, 220}, {1500, 760, 260}};
  for (std::int32_t d = 0; d < 3; ++d) {
    std::int32_t dx = x - discs[d].x, dy = y - discs[d].y;
    std::int32_t r2 = dx * dx + dy * dy;
    if (r2 < discs[d].r * discs[d].r) return 64 + (d == 2 ? 0 : 64 * d) + r2 * 63 / (discs[d].r * discs[d].r);
  }
  if (y < 800) return y * 64 / 800;
  return 192 + ((x + (y - 800) * 3) / 30) % 64;
}

GifImage* makeBigPicture() {
  GifImage* image = newImage(1920, 1080, 1);
  IntArray& p = *(*image->frames)[0]->pixels;
  for (std::int32_t y = 0; y < 1080; ++y) {
    for (std::int32_t x = 0; x < 1920; ++x) p[y * 1920 + x] = paletteColour(smoothIndex(x, y));
  }
  return image;
}

GifImage* makeAnimation() {
  GifImage* image = newImage(320, 180, 64);
  for (std::int32_t f = 0; f < 64; ++f) {
    IntArray& p = *(*image->frames)[f]->pixels;
    for (std::int32_t y = 0; y < 180; ++y) {
      for (std::int32_t x = 0; x < 320; ++x) p[y * 320 + x] = paletteColour(busyIndex(4 * x + 3 * f, 4 * y, 2 * f));
    }
  }
  return image;
}

GifImage* makeTinyFrames() {
  GifImage* image = newImage(2, 12, 46);
  for (std::int32_t f = 0; f < 46; ++f) {
    IntArray& p = *(*image->frames)[f]->pixels;
    for (std::int32_t i = 0; i < 24; ++i) p[i] = paletteColour(((i / 3 + f) & 7) * 29);
  }
  return image;
}

// Discs shaded from the centre out in 24 shades each, and a block of noise in
// 24 more colours, moving over a transparent background.
GifImage* makeSprites() {
  constexpr std::int32_t w = 240, h = 160;
  GifImage* image = newImage(w, h, 12);
  std::uint32_t noise = 12345;
  for (std::int32_t f = 0; f < 12; ++f) {
    IntArray& p = *(*image->frames)[f]->pixels;
    for (std::int32_t i = 0; i < w * h; ++i) p[i] = kTransparent;
    for (std::int32_t d = 0; d < 3; ++d) {
      std::int32_t cx = 40 + 70 * d + 5 * f, cy = 50 + 30 * d - 3 * f, r = 24 + 6 * d;
      for (std::int32_t y = cy - r; y <= cy + r; ++y) {
        for (std::int32_t x = cx - r; x <= cx + r; ++x) {
          std::int32_t r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
          if (x >= 0 && x < w && y >= 0 && y < h && r2 < r * r) p[y * w + x] = paletteColour(24 * d + r2 * 23 / (r * r));
        }
      }
    }
    for (std::int32_t y = 100; y < 140; ++y) {
      for (std::int32_t x = 20 + 8 * f; x < 60 + 8 * f; ++x) {
        noise = noise * 1103515245u + 12345u;
        p[y * w + x] = paletteColour(72 + static_cast<std::int32_t>(noise >> 16) % 24);
      }
    }
  }
  return image;
}

// A smooth field of 16 levels with a 4 x 4 ordered dither between them.
GifImage* makeDithered16() {
  constexpr std::int32_t w = 4096, h = 2160;
  static const std::int32_t bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  GifImage* image = newImage(w, h, 1);
  IntArray& p = *(*image->frames)[0]->pixels;
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      std::int32_t dx = x - 1500, dy = y - 900;
      // 0 .. 15 * 16 - 1: the level in sixteenths.
      std::int32_t field = ((x + y) / 8 + (dx * dx + dy * dy) / 20000) % 480;
      std::int32_t level = field < 240 ? field : 479 - field;
      std::int32_t index = (level + bayer[y & 3][x & 3]) / 16;
      p[y * w + x] = paletteColour(index * 16);
    }
  }
  return image;
}

GifImage* decodeBytes(ByteArray& bytes) {
  GifReader* reader = createGifReader();
  runtime::startCursor(reader->cursor, &bytes, 0);
  return decodeGif(*reader);
}

// The embedded digit font, decoded as start-up decodes it.
GifImage* fontImage() {
  ByteArray* resource = runtime::findResource(runtime::fontResourceName());
  GifImage* font = resource ? decodeBytes(*resource) : nullptr;
  if (!font || font->frames->count == 0) {
    std::fprintf(stderr, "bench_gif: the embedded font does not decode\n");
    std::exit(1);
  }
  return font;
}

std::vector<std::uint8_t> writeOurs(GifWriter& writer, GifImage& image, ByteArray& output) {
  startGifOutput(writer, &output);
  std::int32_t size = encodeGif(writer, image);
  return size > 0 ? std::vector<std::uint8_t>(output.data, output.data + size) : std::vector<std::uint8_t>{};
}

// The table and the colour indices as our file holds them, read back from it.
void takeIndices(Picture& picture) {
  picture.minimumCodeSize = (picture.file[10] & 7) + 1;
  std::int32_t entries = 1 << picture.minimumCodeSize;
  for (std::int32_t j = 0; j < entries; ++j) {
    const std::uint8_t* rgb = picture.file.data() + 13 + 3 * j;
    picture.table.push_back(GifColorType{rgb[0], rgb[1], rgb[2]});
  }
  // Our palette order is first occurrence; rebuild it to map pixels to indices.
  std::unordered_map<std::int32_t, std::uint8_t> index;
  std::int32_t next = 0;
  for (GifFrame* frame : *picture.image->frames) {
    std::vector<std::uint8_t> row;
    row.reserve(static_cast<std::size_t>(frame->pixels->count));
    for (std::int32_t pixel : *frame->pixels) {
      std::int32_t key = pixel < 0 ? kTransparent : pixel;
      auto [at, added] = index.try_emplace(key, static_cast<std::uint8_t>(next));
      if (added) {
        if (key == kTransparent) picture.transparentIndex = next;
        ++next;
      }
      row.push_back(at->second);
    }
    picture.indices.push_back(std::move(row));
  }
}

Picture makePicture(const std::string& name, GifImage* image, bool scanRow) {
  Picture picture;
  picture.name = name;
  picture.scanRow = scanRow;
  picture.image = image;
  GifWriter* writer = createGifWriter();
  ByteArray* output = runtime::newArray<std::uint8_t>(1 << 25);
  picture.file = writeOurs(*writer, *image, *output);
  takeIndices(picture);
  picture.pixels = std::int64_t{image->width} * image->height * image->frames->count;
  return picture;
}

const std::vector<Picture>& pictures() {
  static const std::vector<Picture> all = [] {
    std::vector<Picture> made;
    made.push_back(makePicture("picture", makeBigPicture(), true));
    made.push_back(makePicture("anim", makeAnimation(), true));
    made.push_back(makePicture("font", fontImage(), true));
    made.push_back(makePicture("tiny", makeTinyFrames(), false));
    made.push_back(makePicture("sprites", makeSprites(), false));
    made.push_back(makePicture("dither16", makeDithered16(), false));
    return made;
  }();
  return all;
}

// One call: the whole picture through encodeGif, into one output array.
struct OurEncoder {
  GifWriter* writer = createGifWriter();
  ByteArray* output = runtime::newArray<std::uint8_t>(1 << 25);
  std::int32_t encode(const Picture& picture) {
    startGifOutput(*writer, output);
    return encodeGif(*writer, *picture.image);
  }
};

// ---- giflib, in memory ----

struct Sink {
  std::vector<std::uint8_t> bytes;
  std::size_t at = 0;
};

int writeSink(GifFileType* file, const GifByteType* data, int n) {
  auto* sink = static_cast<Sink*>(file->UserData);
  if (sink->at + static_cast<std::size_t>(n) > sink->bytes.size()) return 0;
  std::memcpy(sink->bytes.data() + sink->at, data, static_cast<std::size_t>(n));
  sink->at += static_cast<std::size_t>(n);
  return n;
}

struct Source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
};

int readSource(GifFileType* file, GifByteType* into, int n) {
  auto* source = static_cast<Source*>(file->UserData);
  std::size_t left = source->size - source->at;
  if (static_cast<std::size_t>(n) > left) n = static_cast<int>(left);
  std::memcpy(into, source->data + source->at, static_cast<std::size_t>(n));
  source->at += static_cast<std::size_t>(n);
  return n;
}

// The file our writer makes, block for block, through giflib's encoder.
bool giflibEncode(const Picture& picture, const ColorMapObject* table, Sink& sink) {
  int error = 0;
  sink.at = 0;
  GifFileType* file = EGifOpen(&sink, writeSink, &error);
  if (!file) return false;
  EGifSetGifVersion(file, true);
  const std::int32_t w = picture.image->width, h = picture.image->height;
  bool ok = EGifPutScreenDesc(file, w, h, picture.minimumCodeSize, 0, table) == GIF_OK;
  static const GifByteType loop[3] = {1, 0, 0};
  ok = ok && EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
       EGifPutExtensionBlock(file, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(file, 3, loop) == GIF_OK &&
       EGifPutExtensionTrailer(file) == GIF_OK;
  for (std::size_t f = 0; ok && f < picture.indices.size(); ++f) {
    GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, (*picture.image->frames)[static_cast<std::int32_t>(f)]->delay,
                             picture.transparentIndex};
    GifByteType extension[4];
    EGifGCBToExtension(&gcb, extension);
    ok = EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK &&
         EGifPutImageDesc(file, 0, 0, w, h, false, nullptr) == GIF_OK &&
         EGifPutLine(file, const_cast<GifPixelType*>(picture.indices[f].data()), w * h) == GIF_OK;
  }
  return EGifCloseFile(file, &error) == GIF_OK && ok;
}

struct GiflibEncoder {
  ColorMapObject* table = nullptr;
  Sink sink;
  explicit GiflibEncoder(const Picture& picture)
      : table(GifMakeMapObject(static_cast<int>(picture.table.size()), picture.table.data())) {
    sink.bytes.resize(1 << 25);
  }
  ~GiflibEncoder() { GifFreeMapObject(table); }
  GiflibEncoder(const GiflibEncoder&) = delete;
  GiflibEncoder& operator=(const GiflibEncoder&) = delete;
};

// The encoding steps with each lookup a scan of the table from its first
// entry, as the table's search contract reads.
void encodeByScan(LzwEncoder& e, const IntArray& symbols) {
  LzwTable& table = *e.table;
  writeCode(e.bits, static_cast<std::int16_t>(e.clearCode), e.width);
  std::int32_t cur = findRoot(table, static_cast<std::int16_t>(symbols[0]));
  for (std::int32_t i = 1; i < symbols.count; ++i) {
    auto s = static_cast<std::int16_t>(symbols[i]);
    std::int32_t c = findEntry(table, static_cast<std::int16_t>(cur), s);
    if (c >= 0) {
      cur = c;
      continue;
    }
    writeCode(e.bits, static_cast<std::int16_t>(cur), e.width);
    std::int32_t added = table.count;
    table.entries[added] = LzwEntry{s, static_cast<std::int16_t>(cur)};
    table.count = static_cast<std::int16_t>(added + 1);
    if (table.count == kLzwEntries) {
      writeCode(e.bits, static_cast<std::int16_t>(e.clearCode), e.width);
      resetLzwEncoder(e);
    }
    if (added == 1 << e.width) ++e.width;
    cur = findRoot(table, s);
  }
  writeCode(e.bits, static_cast<std::int16_t>(cur), e.width);
  if (table.count == 1 << e.width) ++e.width;
  writeCode(e.bits, static_cast<std::int16_t>(e.clearCode + 1), e.width);
  flushBits(e.bits);
}

// The LZW stage alone over colour indices, into sub-blocks. The scanning
// encoder is given at most kScanPixels of them (the first frames, the last
// one cut short): over a whole picture it takes seconds per call.
constexpr std::size_t kScanPixels = std::size_t{1} << 18;

struct IndexEncoder {
  std::vector<IntArray*> frames;
  std::int64_t pixels = 0;
  std::int32_t minimumCodeSize = 0;
  ByteArray* output = runtime::newArray<std::uint8_t>(1 << 25);
  SubBlockWriter* writer = createSubBlockWriter();
  LzwEncoder* encoder = createLzwEncoder();

  IndexEncoder(const Picture& picture, std::size_t limit) : minimumCodeSize(picture.minimumCodeSize) {
    for (const auto& indices : picture.indices) {
      std::size_t n = std::min(indices.size(), limit - static_cast<std::size_t>(pixels));
      if (n == 0) break;
      IntArray* symbols = runtime::newArray<std::int32_t>(static_cast<std::int32_t>(n));
      std::copy(indices.begin(), indices.begin() + static_cast<std::ptrdiff_t>(n), symbols->begin());
      frames.push_back(symbols);
      pixels += static_cast<std::int64_t>(n);
    }
  }

  template <bool Scan>
  void encode() {
    ByteCursor cursor{};
    runtime::startCursor(cursor, output, 0);
    startSubBlockWriter(*writer, cursor);
    for (IntArray* symbols : frames) {
      startLzwEncoder(*encoder, *writer, 1 << minimumCodeSize, minimumCodeSize + 1);
      if (Scan) {
        encodeByScan(*encoder, *symbols);
      } else {
        encodeLzw(*encoder, *symbols, 0, symbols->count);
      }
      finishSubBlocks(*writer);
    }
    bench::keep(cursor.position);
  }
};

// nullptr when our reader refuses the file; each call decodes into a block list
// of its own, released after it.
GifImage* decodeOurs(GifReader& reader, ByteArray& bytes) {
  runtime::BlockList memory;
  runtime::BlockListScope scope(memory);
  runtime::startCursor(reader.cursor, &bytes, 0);
  GifImage* image = decodeGif(reader);
  bench::keep(image);
  return image;
}

bool decodeGiflib(const Picture& picture) {
  Source source{picture.file.data(), picture.file.size(), 0};
  int error = 0;
  GifFileType* file = DGifOpen(&source, readSource, &error);
  bool ok = file && DGifSlurp(file) == GIF_OK;
  if (file) {
    bench::keep(file->SavedImages);
    DGifCloseFile(file, &error);
  }
  return ok;
}

// The pixel arrays decodeGif makes for a picture, in a block list of their
// own, released after; one write per 4 KB page brings each page in.
void allocateFrames(std::int32_t frames, std::int32_t pixelsPerFrame) {
  runtime::BlockList memory;
  runtime::BlockListScope scope(memory);
  for (std::int32_t f = 0; f < frames; ++f) {
    IntArray* pixels = runtime::newArray<std::int32_t>(pixelsPerFrame);
    for (std::int32_t i = 0; i < pixelsPerFrame; i += 1024) (*pixels)[i] = i;
    bench::keep(pixels->data);
  }
}

bench::Row pixelRow(const std::string& name, double pixels, std::function<void()> call) {
  bench::Row row;
  row.name = name;
  row.figureName = "Mpixel_per_s";
  row.figure = bench::Figure::ratePerUs;
  row.itemsPerCall = pixels;
  row.call = std::move(call);
  return row;
}

void addRows(const Picture* p, std::vector<bench::Row>& rows) {
  auto pixels = static_cast<double>(p->pixels);
  auto ours = std::make_shared<OurEncoder>();
  rows.push_back(pixelRow("gif/encode/ours/" + p->name, pixels, [ours, p] { bench::keep(ours->encode(*p)); }));
  if (ours->encode(*p) <= 0) rows.back().skipped = "our writer failed";

  auto giflib = std::make_shared<GiflibEncoder>(*p);
  rows.push_back(pixelRow("gif/encode/giflib/" + p->name, pixels, [giflib, p] {
    bench::keep(giflibEncode(*p, giflib->table, giflib->sink));
  }));
  if (!giflibEncode(*p, giflib->table, giflib->sink)) rows.back().skipped = "giflib failed to encode";

  if (p->scanRow) {
    auto scan = std::make_shared<IndexEncoder>(*p, kScanPixels);
    rows.push_back(pixelRow("gif/encode/linear/" + p->name, static_cast<double>(scan->pixels),
                            [scan] { scan->encode<true>(); }));
    rows.back().samples = 1;
  }

  auto lzw = std::make_shared<IndexEncoder>(*p, static_cast<std::size_t>(p->pixels));
  rows.push_back(pixelRow("gif/encode/lzw/" + p->name, pixels, [lzw] { lzw->encode<false>(); }));

  GifReader* reader = createGifReader();
  auto* bytes = runtime::newRecord<ByteArray>();
  *bytes = ByteArray{static_cast<std::int32_t>(p->file.size()), const_cast<std::uint8_t*>(p->file.data())};
  rows.push_back(pixelRow("gif/decode/ours/" + p->name, pixels, [reader, bytes] { decodeOurs(*reader, *bytes); }));
  if (!decodeOurs(*reader, *bytes)) rows.back().skipped = "our reader refused the file";

  rows.push_back(pixelRow("gif/decode/giflib/" + p->name, pixels, [p] { bench::keep(decodeGiflib(*p)); }));
  if (!decodeGiflib(*p)) rows.back().skipped = "giflib refused the file";

  std::int32_t frames = p->image->frames->count, perFrame = p->image->width * p->image->height;
  rows.push_back(pixelRow("gif/decode/alloc/" + p->name, pixels, [frames, perFrame] { allocateFrames(frames, perFrame); }));
}

std::vector<bench::Row> rows() {
  std::vector<bench::Row> made;
  for (const Picture& p : pictures()) addRows(&p, made);
  return made;
}

std::vector<bench::Check> checks() {
  std::vector<bench::Check> made;
  for (const char* picture : {"picture", "anim", "font", "tiny", "sprites", "dither16"}) {
    std::string name = picture;
    if (name == "dither16") {
      made.push_back({"gif/encode/ours/" + name, "gif/encode/giflib/" + name});
    } else {
      made.push_back({"gif/encode/ours/" + name, "gif/encode/giflib/" + name, 2, bench::Bound::atLeast});
    }
    made.push_back({"gif/encode/lzw/" + name, "gif/encode/giflib/" + name});
    made.push_back({"gif/decode/ours/" + name, "gif/decode/giflib/" + name, 1.5, bench::Bound::atLeast});
  }
  return made;
}

}  // namespace
}  // namespace vok::gif

int main(int argc, char** argv) {
  return vok::bench::benchMain(argc, argv, "gif", vok::gif::rows(), vok::gif::checks());
}
