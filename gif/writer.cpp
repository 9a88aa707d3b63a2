#include "gif/gif.h"

namespace vok::gif {

namespace {

constexpr std::int32_t kMaxColours = 256;
constexpr std::int32_t kTransparentPixel = static_cast<std::int32_t>(0x80000000u);
// The table entry standing for the transparent index: red 255.
constexpr std::int32_t kTransparentEntry = 255;
// Fills the table entries no pixel uses.
constexpr std::int32_t kUnusedEntry = 0x123456;
constexpr std::int32_t kMaxSide = 65535;

// The most transparent pixel values the colour map remembers, beside the at
// most 256 opaque colours; the map stays at most an eighth full.
constexpr std::int32_t kMappedTransparent = 256;
static_assert(kColourSlots >= 8 * (kMaxColours + kMappedTransparent));

// What pass 1 has collected so far.
struct Collection {
  std::int32_t colours;
  bool seen;       // a transparent pixel was met
  std::int32_t t;  // its entry, 0 while none was met
  std::int32_t transparentMapped;
};

std::uint32_t slotOf(std::int32_t colour) {
  return (static_cast<std::uint32_t>(colour) * 0x9E3779B1u) >> 20;  // top 12 bits
}
static_assert(kColourSlots == 1 << 12);

void clearSlots(GifWriter& w) {
  for (std::int16_t& index : *w.slotIndices) index = -1;
}

// The slot holding pixel, or the empty slot where it would go.
std::uint32_t findColourSlot(const GifWriter& w, std::int32_t pixel) {
  std::uint32_t slot = slotOf(pixel);
  while ((*w.slotIndices)[slot] >= 0 && (*w.slotColours)[slot] != pixel) slot = (slot + 1) & (kColourSlots - 1);
  return slot;
}

// The palette index of a pixel the map does not hold yet, adding what is
// needed; -1 when the table already holds 256 entries. Transparent values
// all map to the one transparent entry; an opaque pixel of that entry's
// colour is another key, so it gets an entry of its own.
std::int32_t collect(GifWriter& w, Collection& c, std::int32_t pixel) {
  IntArray& palette = *w.palette;
  std::uint32_t slot = findColourSlot(w, pixel);
  if ((*w.slotIndices)[slot] >= 0) return (*w.slotIndices)[slot];
  std::int32_t index;
  if (pixel < 0) {
    if (!c.seen) {
      if (c.colours == kMaxColours) return -1;
      palette[c.colours] = kTransparentEntry;
      c.t = c.colours++;
      c.seen = true;
    }
    index = c.t;
    if (c.transparentMapped == kMappedTransparent) return index;
    ++c.transparentMapped;
  } else {
    if (c.colours == kMaxColours) return -1;
    palette[c.colours] = pixel;
    index = c.colours++;
  }
  (*w.slotColours)[slot] = pixel;
  (*w.slotIndices)[slot] = static_cast<std::int16_t>(index);
  return index;
}

// Turns pixels[0..n-1] into palette indices; the count converted, which is
// n unless the table ran out of room at that pixel.
std::int32_t convertFrame(GifWriter& w, Collection& c, IntArray& pixels, std::int32_t n) {
  std::int32_t* p = pixels.data;
  const std::int32_t* colours = w.slotColours->data;
  const std::int16_t* indices = w.slotIndices->data;
  // Every pixel looked up: with the map at most an eighth full nearly every
  // colour sits in its first slot, a branch that is nearly always taken,
  // where a test for a change of colour mispredicts on busy pictures.
  for (std::int32_t i = 0; i < n; ++i) {
    std::int32_t pixel = p[i];
    std::uint32_t slot = slotOf(pixel);
    std::int32_t index = indices[slot];
    if (colours[slot] != pixel || index < 0) {
      index = collect(w, c, pixel);
      if (index < 0) return i;
    }
    p[i] = index;
  }
  return n;
}

void restorePixels(const GifWriter& w, const Collection& c, IntArray& pixels, std::int32_t n) {
  std::int32_t colour[kMaxColours];
  for (std::int32_t i = 0; i < kMaxColours; ++i) colour[i] = (*w.palette)[i];
  if (c.seen) colour[c.t] = kTransparentPixel;
  std::int32_t* p = pixels.data;
  for (std::int32_t i = 0; i < n; ++i) p[i] = colour[p[i] & (kMaxColours - 1)];
}

// Frames may share one pixel array (a frame shown twice): it is converted
// at its first frame and put back after its last.
bool sharesEarlier(const RefArray<GifFrame>& frames, std::int32_t f) {
  for (std::int32_t g = 0; g < f; ++g) {
    if (frames[g]->pixels == frames[f]->pixels) return true;
  }
  return false;
}

bool sharesLater(const RefArray<GifFrame>& frames, std::int32_t f) {
  for (std::int32_t g = f + 1; g < frames.count; ++g) {
    if (frames[g]->pixels == frames[f]->pixels) return true;
  }
  return false;
}

// Pass 1 over every frame; on running out of entries it puts back every
// pixel converted so far and gives false.
bool collectFrames(GifWriter& w, Collection& c, RefArray<GifFrame>& frames, std::int32_t pixelCount) {
  clearSlots(w);
  for (std::int32_t f = 0; f < frames.count; ++f) {
    if (sharesEarlier(frames, f)) continue;
    IntArray& pixels = *frames[f]->pixels;
    std::int32_t done = convertFrame(w, c, pixels, pixelCount);
    if (done == pixelCount) continue;
    restorePixels(w, c, pixels, done);
    for (std::int32_t g = 0; g < f; ++g) {
      if (!sharesEarlier(frames, g)) restorePixels(w, c, *frames[g]->pixels, pixelCount);
    }
    return false;
  }
  return true;
}

// The LZW minimum code size n for the colours collected; fills the table up
// to its 2^n entries.
std::int32_t sizeTable(GifWriter& w, std::int32_t colours) {
  std::int32_t n = 2;
  while ((1 << n) < colours) ++n;
  for (std::int32_t i = colours; i < 1 << n; ++i) (*w.palette)[i] = kUnusedEntry;
  return n;
}

void writeHead(GifWriter& w, const GifImage& image, std::int32_t n) {
  ByteCursor& out = w.cursor;
  runtime::write24(out, 0x464947);  // "GIF"
  runtime::write24(out, 0x613938);  // "89a"
  runtime::write16(out, image.width);
  runtime::write16(out, image.height);
  // Global table present, colour resolution n - 1, table size field n - 1.
  runtime::write8(out, 0x80 | (n - 1) << 4 | (n - 1));
  runtime::write8(out, 0);  // background colour index
  runtime::write8(out, 0);  // pixel aspect ratio
  for (std::int32_t j = 0; j < 1 << n; ++j) runtime::write24(out, (*w.palette)[j]);
  // Application extension: NETSCAPE2.0 with loop count 0, repeat forever.
  runtime::write8(out, 0x21);
  runtime::write8(out, 0xFF);
  runtime::write8(out, 11);
  runtime::write32(out, 0x5354454E);  // "NETS"
  runtime::write32(out, 0x45504143);  // "CAPE"
  runtime::write24(out, 0x302E32);    // "2.0"
  runtime::write8(out, 3);
  runtime::write8(out, 1);
  runtime::write16(out, 0);
  runtime::write8(out, 0);
}

void writeFrameHead(GifWriter& w, const GifImage& image, const GifFrame& frame, const Collection& c) {
  ByteCursor& out = w.cursor;
  // Graphic control extension: disposal 1 (leave in place), transparency flag.
  runtime::write8(out, 0x21);
  runtime::write8(out, 0xF9);
  runtime::write8(out, 4);
  runtime::write8(out, 4 | (c.seen ? 1 : 0));
  runtime::write16(out, frame.delay);
  runtime::write8(out, c.seen ? c.t : 0);
  runtime::write8(out, 0);
  // Image descriptor: the whole screen, no local table, not interlaced.
  runtime::write8(out, 0x2C);
  runtime::write16(out, 0);
  runtime::write16(out, 0);
  runtime::write16(out, image.width);
  runtime::write16(out, image.height);
  runtime::write8(out, 0);
}

// With no pixels the encoder writes a clear code and the end code alone.
void writeImageData(GifWriter& w, const IntArray& indices, std::int32_t pixelCount, std::int32_t n) {
  LzwEncoder& encoder = *w.encoder;
  runtime::write8(w.cursor, n);
  encoder.bits.sink = w.subBlocks;
  encoder.bits.current = 0;
  encoder.bits.bitsFree = 8;
  encoder.clearCode = 1 << n;
  encoder.initialWidth = n + 1;
  resetLzwEncoder(encoder);
  encodeLzw(encoder, indices, 0, pixelCount);
  finishSubBlocks(*w.subBlocks);
}

// Every frame present with at least pixelCount pixels, the sides writable.
bool framesFit(const GifImage& image, std::int32_t pixelCount) {
  if (!image.frames) return false;
  for (GifFrame* frame : *image.frames) {
    if (!frame || !frame->pixels || frame->pixels->count < pixelCount) return false;
  }
  return true;
}

}  // namespace

GifWriter* createGifWriter() {
  auto* w = runtime::newRecord<GifWriter>();
  if (!w) return nullptr;
  w->subBlocks = createSubBlockWriter();
  w->encoder = createLzwEncoder();
  w->palette = runtime::newArray<std::int32_t>(kMaxColours);
  w->slotColours = runtime::newArray<std::int32_t>(kColourSlots);
  w->slotIndices = runtime::newArray<std::int16_t>(kColourSlots);
  if (!w->subBlocks || !w->encoder || !w->palette || !w->slotColours || !w->slotIndices) return nullptr;
  // The sub-blocks always go through the writer's own cursor, which fails
  // every write until an output is given.
  startSubBlockWriter(*w->subBlocks, w->cursor);
  return w;
}

void startGifOutput(GifWriter& writer, ByteArray* output) {
  runtime::startCursor(writer.cursor, output, 0);
  startSubBlockWriter(*writer.subBlocks, writer.cursor);
}

std::int32_t encodeGif(GifWriter& writer, GifImage& image) {
  if (image.width < 0 || image.width > kMaxSide || image.height < 0 || image.height > kMaxSide) return -1;
  std::int64_t pixels64 = std::int64_t{image.width} * image.height;
  if (pixels64 > INT32_MAX) return -1;
  auto pixelCount = static_cast<std::int32_t>(pixels64);
  if (!framesFit(image, pixelCount)) return -1;

  Collection c{0, false, 0, 0};
  RefArray<GifFrame>& frames = *image.frames;
  if (!collectFrames(writer, c, frames, pixelCount)) return -1;
  std::int32_t n = sizeTable(writer, c.colours);

  std::int32_t start = writer.cursor.position;
  writer.subBlocks->cursor = &writer.cursor;
  writer.subBlocks->pending = 0;
  writeHead(writer, image, n);
  for (std::int32_t f = 0; f < frames.count; ++f) {
    GifFrame& frame = *frames[f];
    writeFrameHead(writer, image, frame, c);
    writeImageData(writer, *frame.pixels, pixelCount, n);
    if (!sharesLater(frames, f)) restorePixels(writer, c, *frame.pixels, pixelCount);
  }
  runtime::write8(writer.cursor, 0x3B);  // trailer
  return writer.cursor.position - start;
}

std::int32_t paletteIndex(const GifWriter& writer, std::int32_t colour, std::int32_t n) {
  if (n > writer.palette->count) n = writer.palette->count;
  for (std::int32_t i = 0; i < n; ++i) {
    if ((*writer.palette)[i] == colour) return i;
  }
  return -1;
}

}  // namespace vok::gif
