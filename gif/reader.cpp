#include <cstdint>

#include "gif/gif.h"
#include "runtime/array.h"

namespace vok::gif {

using runtime::claimBytes;
using runtime::newArray;
using runtime::newRecord;
using runtime::read16;
using runtime::read24;
using runtime::read8;
using runtime::readBytes;
using runtime::skipByte;

namespace {

constexpr std::int32_t kTransparentPixel = static_cast<std::int32_t>(0x80000000u);
constexpr std::int32_t kMinCodeSizeLimit = 11;  // 2^11 symbols, 12-bit codes
constexpr std::int32_t kExtensionIntroducer = 0x21;
constexpr std::int32_t kImageSeparator = 0x2C;
constexpr std::int32_t kTrailer = 0x3B;
constexpr std::int32_t kCommentLabel = 0xFE;
constexpr std::int32_t kGraphicControlLabel = 0xF9;

// What one decoding has gathered so far.
struct Decoding {
  GifReader& reader;
  std::int32_t width;
  std::int32_t height;
  std::int32_t colourCount;  // entries of the global table read
  std::int32_t frames;
  std::int64_t pixelsUsed;
  ByteArray* comment;
  std::int32_t delay;
  std::int32_t transparent;  // -1 for none
};

enum class Step { kGoOn, kFinish, kNone };

bool failed(const ByteCursor& cursor) { return cursor.position < 0; }

// Header and global colour table. false when the data ends before the
// screen size or a side reads negative (above 32767); a side of 0 gives
// frames without pixels.
bool readScreen(Decoding& g) {
  ByteCursor& c = g.reader.cursor;
  // Signature and version, not examined.
  read24(c);
  read24(c);
  g.width = read16(c);
  g.height = read16(c);
  if (failed(c)) return false;  // cut off before the screen size: nothing to show
  std::int32_t packed = read8(c);
  g.colourCount = 1 << ((packed & 7) + 1);
  skipByte(c);  // background colour index
  skipByte(c);  // pixel aspect ratio
  IntArray& palette = *g.reader.palette;
  for (std::int32_t i = 0; i < g.colourCount; ++i) palette[i] = read24(c);
  return g.width >= 0 && g.height >= 0;
}

// A comment's data sub-blocks, concatenated. The lengths are summed on a copy
// of the cursor first, since the array cannot grow; a cut-off comment fails
// the cursor and changes nothing.
void readComment(Decoding& g) {
  ByteCursor& c = g.reader.cursor;
  ByteCursor scan = c;
  std::int64_t total = 0;
  for (std::int32_t length = read8(scan); length > 0 && !failed(scan); length = read8(scan)) {
    total += length;
    claimBytes(scan, length);
  }
  if (failed(scan)) {
    c.position = -1;
    return;
  }
  ByteArray* comment = newArray<std::uint8_t>(static_cast<std::int32_t>(total));
  if (!comment) {
    c.position = -1;
    return;
  }
  std::int32_t at = 0;
  for (std::int32_t length = read8(c); length > 0; length = read8(c)) {
    ByteArray part{length, comment->data + at};
    readBytes(c, length, part);
    at += length;
  }
  g.comment = comment;
}

void readGraphicControl(Decoding& g) {
  ByteCursor& c = g.reader.cursor;
  skipByte(c);  // block size, 4
  std::int32_t flags = read8(c);
  g.delay = read16(c);
  std::int32_t index = read8(c);
  g.transparent = (flags & 1) ? index : -1;
  // Normally the terminator; any further sub-blocks belong to the extension.
  startSubBlocks(g.reader.subBlocks, c);
  skipSubBlocks(g.reader.subBlocks);
}

void readExtension(Decoding& g) {
  ByteCursor& c = g.reader.cursor;
  std::int32_t label = read8(c);
  if (label == kCommentLabel) {
    readComment(g);
  } else if (label == kGraphicControlLabel) {
    readGraphicControl(g);
  } else {
    // Application, plain text and unknown extensions: their data may hold
    // any byte, so it is passed over a sub-block at a time.
    startSubBlocks(g.reader.subBlocks, c);
    skipSubBlocks(g.reader.subBlocks);
  }
}

// What each colour index becomes: its table colour, exactly 0x80000000 for
// the transparent index, and opaque black for an index beyond the global
// table (possible only when the table is smaller than 2^minimum code size).
void fillColours(const Decoding& g, std::int32_t* colours, std::int32_t symbols) {
  const IntArray& palette = *g.reader.palette;
  for (std::int32_t i = 0; i < symbols; ++i) colours[i] = i < g.colourCount ? palette[i] : 0;
  if (g.transparent >= 0 && g.transparent < symbols) colours[g.transparent] = kTransparentPixel;
}

// The image data into pixels, as colours. Data holding more pixels than the
// frame leaves the frame as raw colour indices: decoded once more, from the
// same place, unmapped.
void decodeImageData(Decoding& g, IntArray& pixels, std::int32_t minCodeSize) {
  ByteCursor& c = g.reader.cursor;
  std::int32_t symbols = 1 << minCodeSize;
  std::int32_t colours[1 << kMinCodeSizeLimit];
  fillColours(g, colours, symbols);
  std::int32_t at = c.position;
  startSubBlocks(g.reader.subBlocks, c);
  startLzwDecoder(*g.reader.decoder, g.reader.subBlocks, symbols, minCodeSize + 1);
  if (decodeLzwMapped(*g.reader.decoder, pixels, 0, colours) < 0) {
    c.position = at;
    startSubBlocks(g.reader.subBlocks, c);
    startLzwDecoder(*g.reader.decoder, g.reader.subBlocks, symbols, minCodeSize + 1);
    decodeLzw(*g.reader.decoder, pixels, 0);
  }
  // Whatever follows the end code, or the pixels that did not fit, up to the
  // terminator belongs to this image.
  skipSubBlocks(g.reader.subBlocks);
}

// One image, after its separator.
Step readImage(Decoding& g) {
  ByteCursor& c = g.reader.cursor;
  read16(c);  // left
  read16(c);  // top
  std::int32_t iw = read16(c);
  std::int32_t ih = read16(c);
  if (failed(c)) return Step::kFinish;
  if (iw != g.width || ih != g.height) return Step::kNone;
  skipByte(c);  // packed fields: local table and interlace flags are not examined
  std::int32_t minCodeSize = read8(c);
  if (failed(c)) return Step::kFinish;
  if (minCodeSize < 1 || minCodeSize > kMinCodeSizeLimit) return Step::kNone;
  if (g.frames == kFrameSlots) return Step::kNone;
  std::int64_t count = std::int64_t{g.width} * g.height;
  if (g.pixelsUsed + count > kGifPixelBudget) return Step::kNone;
  IntArray* pixels = newArray<std::int32_t>(static_cast<std::int32_t>(count));
  GifFrame* frame = newRecord<GifFrame>();
  if (!pixels || !frame) return Step::kNone;
  g.pixelsUsed += count;
  *frame = GifFrame{pixels, g.delay};
  (*g.reader.frameSlots)[g.frames++] = frame;

  decodeImageData(g, *pixels, minCodeSize);
  g.delay = 0;
  g.transparent = -1;
  return Step::kGoOn;
}

Step readBlock(Decoding& g) {
  ByteCursor& c = g.reader.cursor;
  if (runtime::cursorAtEnd(c)) return Step::kFinish;
  std::int32_t b = read8(c);
  Step step = Step::kGoOn;
  if (b == kExtensionIntroducer) {
    readExtension(g);
  } else if (b == kImageSeparator) {
    step = readImage(g);
  } else if (b == kTrailer) {
    step = Step::kFinish;
  }
  // A read that failed inside the block ends the file there.
  if (step == Step::kGoOn && failed(c)) step = Step::kFinish;
  return step;
}

GifImage* finish(const Decoding& g) {
  auto* frames = newArray<GifFrame*>(g.frames);
  auto* image = newRecord<GifImage>();
  if (!frames || !image) return nullptr;
  for (std::int32_t i = 0; i < g.frames; ++i) (*frames)[i] = (*g.reader.frameSlots)[i];
  *image = GifImage{g.width, g.height, frames, g.comment};
  return image;
}

}  // namespace

GifReader* createGifReader() {
  auto* reader = newRecord<GifReader>();
  if (!reader) return nullptr;
  reader->decoder = createLzwDecoder();
  reader->frameSlots = newArray<GifFrame*>(kFrameSlots);
  reader->palette = newArray<std::int32_t>(256);
  if (!reader->decoder || !reader->frameSlots || !reader->palette) return nullptr;
  return reader;
}

GifImage* decodeGif(GifReader& reader) {
  Decoding g{reader, 0, 0, 0, 0, 0, nullptr, 0, -1};
  if (!reader.cursor.bytes || !readScreen(g)) return nullptr;
  for (;;) {
    if (failed(reader.cursor)) return finish(g);
    switch (readBlock(g)) {
      case Step::kGoOn:
        break;
      case Step::kFinish:
        return finish(g);
      case Step::kNone:
        return nullptr;
    }
  }
}

GifImage* mirrorImage(const GifImage& image) {
  std::int32_t w = image.width;
  std::int32_t h = image.height;
  if (w < 0 || h < 0 || !image.frames) return nullptr;
  std::int32_t count = image.frames->count;
  auto* frames = newArray<GifFrame*>(count);
  auto* mirrored = newRecord<GifImage>();
  if (!frames || !mirrored) return nullptr;
  for (std::int32_t f = 0; f < count; ++f) {
    const GifFrame& source = *(*image.frames)[f];
    const IntArray& from = *source.pixels;
    // A frame that is not width x height pixels is no picture of this image.
    if (std::int64_t{w} * h != from.count) return nullptr;
    IntArray* to = newArray<std::int32_t>(from.count);
    auto* frame = newRecord<GifFrame>();
    if (!to || !frame) return nullptr;
    for (std::int32_t y = 0; y < h; ++y) {
      const std::int32_t* row = from.data + std::int64_t{y} * w;
      std::int32_t* out = to->data + std::int64_t{y} * w;
      for (std::int32_t x = 0; x < w; ++x) out[x] = row[w - 1 - x];
    }
    *frame = GifFrame{to, source.delay};
    (*frames)[f] = frame;
  }
  *mirrored = GifImage{w, h, frames, image.comment};
  return mirrored;
}

}  // namespace vok::gif
