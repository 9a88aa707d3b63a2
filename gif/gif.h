// GIF89a images: the records, the reader and the animated writer.
//
// The reader reads the subset the writer produces and the font uses: a global
// colour table, every image covering the whole logical screen, no local
// colour table, not interlaced, at most 256 images. A decoded pixel is its
// table colour (red in the low byte, top byte 0) or exactly 0x80000000 for the
// transparent index; an index beyond the global table gives opaque black.
// The clear code is 2^minimum code size (the GIF89a rule), whatever the
// table's size. The data sub-blocks of extensions other than comment and
// graphic control are skipped whole, as is whatever follows an image's end
// code up to its terminator. A comment is its sub-blocks concatenated (the
// last comment extension wins; a zero-length one gives an empty comment).
//
// `decodeGif` returns nullptr ("none") for: data that ends before the
// logical screen's size; a logical screen with a negative side (sides above
// 32767 read negative); an image whose size
// differs from the logical screen; a minimum code size outside 1..11; a
// 257th image; frames that together would pass kGifPixelBudget; memory that
// cannot be had. A file cut off (a read failing inside a block) ends where it
// was cut: the result holds the frames decoded so far, the last one with the
// pixels its data reached and black for the rest; a code of which the data
// holds only some bits is not decoded. A logical screen with a side of 0
// decodes like any other: its frames have no pixels, and without an image
// block it has no frames. It never reads outside the input or writes outside its own arrays.
//
// The writer turns a GifImage into a looping animated GIF89a stream with one
// shared table (at most 256 entries, a pixel with bit 31 set written
// transparent) through a ByteCursor; it converts the frames to colour indices
// in place while writing and restores them: afterwards every frame holds what
// it held, but a pixel with bit 31 set is exactly 0x80000000. The transparent
// entry holds red 255, yet an opaque pixel of that colour keeps an entry of
// its own and stays opaque. `encodeGif` gives -1, with nothing written and the
// frames put back, for more than 256 entries and for input it cannot write: a
// side outside 0..65535, a frame missing or shorter than width x height. An
// image without pixels writes each frame's image data as a clear code and the
// end code alone. Frames may share a pixel array (a frame shown twice). The
// writer's sub-blocks always go through its own cursor.
//
// One reader or writer serves one call at a time, on the caller's thread.
// Records are made with runtime::newRecord/newArray in the current block list.
#pragma once

#include <cstdint>

#include "gif/lzw.h"
#include "runtime/array.h"
#include "runtime/cursor.h"

namespace vok::gif {

using runtime::RefArray;

constexpr std::int32_t kFrameSlots = 256;
// Pixels one decoding may allocate, all frames together: 256 MB of pixels,
// far above the font's 10240 and any picture the system reads, so that a
// small file claiming a huge screen or many frames cannot take gigabytes.
constexpr std::int64_t kGifPixelBudget = std::int64_t{1} << 26;

struct GifFrame {
  IntArray* pixels;    // width x height, row by row
  std::int32_t delay;  // hundredths of a second, sign-extended from 16 bits
};

struct GifImage {
  std::int32_t width;
  std::int32_t height;
  RefArray<GifFrame>* frames;
  ByteArray* comment;  // nullptr when the file has none
};

struct GifReader {
  ByteCursor cursor;
  SubBlockReader subBlocks;
  LzwDecoder* decoder;
  RefArray<GifFrame>* frameSlots;  // 256
  IntArray* palette;               // 256
};

GifReader* createGifReader();
// reader.cursor holds the data at position 0.
GifImage* decodeGif(GifReader& reader);
// nullptr when memory cannot be had or a frame is not width x height pixels.
GifImage* mirrorImage(const GifImage& image);

constexpr std::int32_t kColourSlots = 4096;

struct ColourSlot {
  std::int32_t colour;  // a pixel value
  std::int32_t index;   // its palette index, -1 for an empty slot
};

struct GifWriter {
  ByteCursor cursor;
  SubBlockWriter* subBlocks;
  LzwEncoder* encoder;
  IntArray* palette;  // 256
  // An open-addressed map from each opaque colour collected, and from the
  // first transparent values met, to its palette index, refilled by every
  // call: kColourSlots slots; an empty slot's colour never hashes to the
  // slot itself. For an opaque colour it finds the index paletteIndex
  // would, but for red 255 once the transparent entry (also red 255) is in
  // the table.
  runtime::Array<ColourSlot>* colourSlots;
  // The slots filled by the last call, to empty them at the next.
  ShortArray* slotsFilled;
  std::int32_t slotsFilledCount;
};

GifWriter* createGifWriter();
void startGifOutput(GifWriter& writer, ByteArray* output);
// Bytes written, or negative: -1 for too many colours (nothing written), or
// -1 - start when the output ran out.
std::int32_t encodeGif(GifWriter& writer, GifImage& image);
std::int32_t paletteIndex(const GifWriter& writer, std::int32_t colour, std::int32_t n);

}  // namespace vok::gif
