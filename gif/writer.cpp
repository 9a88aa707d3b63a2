#include "gif/gif.h"

#include <cstring>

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
constexpr std::int32_t kMappedValues = kMaxColours + kMappedTransparent;
static_assert(kColourSlots >= 8 * kMappedValues);

// What pass 1 has collected so far.
struct Collection {
  std::int32_t colours;
  bool seen;       // a transparent pixel was met
  std::int32_t t;  // its entry, 0 while none was met
  std::int32_t transparentMapped;
};

constexpr std::uint32_t slotOf(std::int32_t colour) {
  return (static_cast<std::uint32_t>(colour) * 0x9E3779B1u) >> 20;  // top 12 bits
}
static_assert(kColourSlots == 1 << 12);

// The value an empty slot holds: one that hashes elsewhere, so that a pixel
// equal to the value in its own first slot is always that slot's colour.
constexpr std::int32_t emptyValue(std::uint32_t slot) { return slot == slotOf(0) ? 1 : 0; }
static_assert(slotOf(1) != slotOf(0));

void emptySlot(GifWriter& w, std::uint32_t slot) {
  w.colourSlots->data[slot] = ColourSlot{emptyValue(slot), -1};
}

// Empties the slots the last call filled.
void clearSlots(GifWriter& w) {
  for (std::int32_t k = 0; k < w.slotsFilledCount; ++k) emptySlot(w, static_cast<std::uint32_t>((*w.slotsFilled)[k]));
  w.slotsFilledCount = 0;
}

// The slot holding pixel, or the empty slot where it would go.
std::uint32_t findColourSlot(const GifWriter& w, std::int32_t pixel) {
  const ColourSlot* slots = w.colourSlots->data;
  std::uint32_t slot = slotOf(pixel);
  while (slots[slot].index >= 0 && slots[slot].colour != pixel) slot = (slot + 1) & (kColourSlots - 1);
  return slot;
}

// The palette index of a pixel not in its first slot, adding what is
// needed; -1 when the table already holds 256 entries. Transparent values
// all map to the one transparent entry; an opaque pixel of that entry's
// colour is another key, so it gets an entry of its own.
std::int32_t collect(GifWriter& w, Collection& c, std::int32_t pixel) {
  IntArray& palette = *w.palette;
  ColourSlot* slots = w.colourSlots->data;
  std::uint32_t slot = findColourSlot(w, pixel);
  if (slots[slot].index >= 0) return slots[slot].index;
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
  slots[slot] = ColourSlot{pixel, index};
  (*w.slotsFilled)[w.slotsFilledCount++] = static_cast<std::int16_t>(slot);
  return index;
}

// The colour of pixels[i], which must be in the map or added to it: its
// index, or -1 when the table is full.
std::int32_t convertOne(GifWriter& w, Collection& c, const std::int32_t* p, std::int32_t i) {
  const ColourSlot& slot = w.colourSlots->data[slotOf(p[i])];
  return slot.colour == p[i] ? slot.index : collect(w, c, p[i]);
}

// Turns pixels[0..n-1] into palette indices; the count converted, which is
// n unless the table ran out of room at that pixel. With the map at most
// an eighth full nearly every colour sits in its first slot, so pixels go
// four at a time while all four do, one test for the four; the first block
// of four that does not goes one at a time. (A test for a change of colour
// at every pixel would mispredict on busy pictures; one for a whole block
// equal to the last pixel pays on flat ones.)
std::int32_t convertFrame(GifWriter& w, Collection& c, IntArray& pixels, std::int32_t n) {
  std::int32_t* p = pixels.data;
  const ColourSlot* slots = w.colourSlots->data;
  std::int32_t i = 0;
  // The last block's last pixel and its index: runs of it need no lookup.
  std::int32_t last = n > 0 ? ~p[0] : 0;
  std::int32_t lastIndex = 0;
  while (i < n) {
    for (; i + 4 <= n; i += 4) {
      if (((p[i] ^ last) | (p[i + 1] ^ last) | (p[i + 2] ^ last) | (p[i + 3] ^ last)) == 0) {
        p[i] = lastIndex;
        p[i + 1] = lastIndex;
        p[i + 2] = lastIndex;
        p[i + 3] = lastIndex;
        continue;
      }
      const ColourSlot& a = slots[slotOf(p[i])];
      const ColourSlot& b = slots[slotOf(p[i + 1])];
      const ColourSlot& d = slots[slotOf(p[i + 2])];
      const ColourSlot& e = slots[slotOf(p[i + 3])];
      if (((a.colour ^ p[i]) | (b.colour ^ p[i + 1]) | (d.colour ^ p[i + 2]) | (e.colour ^ p[i + 3])) != 0) break;
      std::int32_t ia = a.index, ib = b.index, id = d.index, ie = e.index;
      last = p[i + 3];
      lastIndex = ie;
      p[i] = ia;
      p[i + 1] = ib;
      p[i + 2] = id;
      p[i + 3] = ie;
    }
    for (std::int32_t stop = i + 4 < n ? i + 4 : n; i < stop; ++i) {
      std::int32_t index = convertOne(w, c, p, i);
      if (index < 0) return i;
      p[i] = index;
    }
  }
  return n;
}

// What each index is put back as: its palette colour, or exactly
// 0x80000000 for the transparent entry.
struct Restore {
  std::int32_t colour[kMaxColours];
};

void fillRestore(const GifWriter& w, const Collection& c, Restore& r) {
  for (std::int32_t i = 0; i < kMaxColours; ++i) r.colour[i] = (*w.palette)[i];
  if (c.seen) r.colour[c.t] = kTransparentPixel;
}

void restorePixels(const Restore& r, IntArray& pixels, std::int32_t n) {
  std::int32_t* p = pixels.data;
  for (std::int32_t i = 0; i < n; ++i) p[i] = r.colour[p[i] & (kMaxColours - 1)];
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
    Restore r;
    fillRestore(w, c, r);
    restorePixels(r, pixels, done);
    for (std::int32_t g = 0; g < f; ++g) {
      if (!sharesEarlier(frames, g)) restorePixels(r, *frames[g]->pixels, pixelCount);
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

// Bytes gathered for one block of writes, little-endian as the cursor
// writes them.
struct Bytes {
  std::uint8_t data[13 + 3 * kMaxColours + 19];
  std::int32_t count;
  void put8(std::int32_t v) { data[count++] = static_cast<std::uint8_t>(v); }
  void put16(std::int32_t v) {
    put8(v);
    put8(v >> 8);
  }
  void put24(std::int32_t v) {
    put16(v);
    put8(v >> 16);
  }
  void put32(std::int32_t v) {
    put16(v);
    put16(v >> 16);
  }
};

// The gathered bytes through the cursor: one copy when they fit, else one
// write at a time, so that what fits is written before the cursor fails.
void writeBytes(ByteCursor& out, const Bytes& b) {
  if (out.bytes && out.position >= 0 && out.bytes->count - out.position >= b.count) {
    std::int32_t at = runtime::claimBytes(out, b.count);
    std::memcpy(out.bytes->data + at, b.data, static_cast<std::size_t>(b.count));
    return;
  }
  for (std::int32_t i = 0; i < b.count; ++i) runtime::write8(out, b.data[i]);
}

void writeHead(GifWriter& w, const GifImage& image, std::int32_t n) {
  Bytes b;
  b.count = 0;
  b.put24(0x464947);  // "GIF"
  b.put24(0x613938);  // "89a"
  b.put16(image.width);
  b.put16(image.height);
  // Global table present, colour resolution n - 1, table size field n - 1.
  b.put8(0x80 | (n - 1) << 4 | (n - 1));
  b.put8(0);  // background colour index
  b.put8(0);  // pixel aspect ratio
  for (std::int32_t j = 0; j < 1 << n; ++j) b.put24((*w.palette)[j]);
  // Application extension: NETSCAPE2.0 with loop count 0, repeat forever.
  b.put8(0x21);
  b.put8(0xFF);
  b.put8(11);
  b.put32(0x5354454E);  // "NETS"
  b.put32(0x45504143);  // "CAPE"
  b.put24(0x302E32);    // "2.0"
  b.put8(3);
  b.put8(1);
  b.put16(0);
  b.put8(0);
  writeBytes(w.cursor, b);
}

// The blocks before a frame's LZW codes, up to and with the minimum code size.
void writeFrameHead(GifWriter& w, const GifImage& image, const GifFrame& frame, const Collection& c,
                    std::int32_t n) {
  Bytes b;
  b.count = 0;
  // Graphic control extension: disposal 1 (leave in place), transparency flag.
  b.put8(0x21);
  b.put8(0xF9);
  b.put8(4);
  b.put8(4 | (c.seen ? 1 : 0));
  b.put16(frame.delay);
  b.put8(c.seen ? c.t : 0);
  b.put8(0);
  // Image descriptor: the whole screen, no local table, not interlaced.
  b.put8(0x2C);
  b.put16(0);
  b.put16(0);
  b.put16(image.width);
  b.put16(image.height);
  b.put8(0);
  b.put8(n);  // LZW minimum code size
  writeBytes(w.cursor, b);
}

// With no pixels the encoder writes a clear code and the end code alone.
// With `restore` the pixels are put back as they are encoded.
void writeImageData(GifWriter& w, IntArray& indices, std::int32_t pixelCount, std::int32_t n,
                    const Restore* restore) {
  LzwEncoder& encoder = *w.encoder;
  encoder.bits.sink = w.subBlocks;
  encoder.bits.current = 0;
  encoder.bits.bitsFree = 8;
  encoder.clearCode = 1 << n;
  encoder.initialWidth = n + 1;
  resetLzwEncoder(encoder);
  if (restore) {
    encodeLzwRestoring(encoder, indices, 0, pixelCount, restore->colour);
  } else {
    encodeLzw(encoder, indices, 0, pixelCount);
  }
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
  w->colourSlots = runtime::newArray<ColourSlot>(kColourSlots);
  w->slotsFilled = runtime::newArray<std::int16_t>(kMappedValues);
  if (!w->subBlocks || !w->encoder || !w->palette || !w->colourSlots || !w->slotsFilled) return nullptr;
  for (std::uint32_t slot = 0; slot < kColourSlots; ++slot) emptySlot(*w, slot);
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
  Restore restore;
  fillRestore(writer, c, restore);
  for (std::int32_t f = 0; f < frames.count; ++f) {
    GifFrame& frame = *frames[f];
    writeFrameHead(writer, image, frame, c, n);
    writeImageData(writer, *frame.pixels, pixelCount, n, sharesLater(frames, f) ? nullptr : &restore);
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
