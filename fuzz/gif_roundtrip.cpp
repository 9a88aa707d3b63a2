// libFuzzer harness for the writer and the reader together: a small image
// built from the input is written with encodeGif and read back with
// decodeGif. It aborts unless the writer keeps its contract: -1 exactly when
// the frames need more than 256 table entries (then nothing written and the
// frames put back), and otherwise the frames restored (a pixel with bit 31
// set as exactly 0x80000000) and a file decoding to the same width, height,
// frame count, delays and the restored pixels.
//
// Input: [0] width 0..39, [1] height 0..39, [2] low 4 bits frames 0..8,
// bit 4 frames may share the previous frame's pixels, bit 5 the first
// colour is an opaque red 255 (the transparent entry's colour), bit 6 the
// second colour is transparent; [3..4] colours 1..300; [5..8] seed of the
// colours; then for each frame two bytes of delay (sign-extended 16 bits),
// a share byte when sharing is on, and one byte per pixel choosing its
// colour (two with more than 256 colours). Reads past the input's end start again at its first byte.
// Each input gets a block list of its own, released before the next.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "gif/gif.h"
#include "runtime/array.h"
#include "runtime/cursor.h"

namespace {

using namespace vok;
using runtime::IntArray;

constexpr std::int32_t kTransparent = static_cast<std::int32_t>(0x80000000u);

void check(bool ok) {
  if (!ok) std::abort();
}

// The input read as a stream of bytes, wrapping round at its end.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
  std::uint8_t next() {
    std::uint8_t b = data[at];
    at = at + 1 < size ? at + 1 : 0;
    return b;
  }
};

std::vector<std::int32_t> makeColours(std::int32_t count, std::uint32_t seed, std::uint8_t flags) {
  std::vector<std::int32_t> colours(static_cast<std::size_t>(count));
  std::uint32_t x = seed | 1;
  for (std::int32_t& c : colours) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Opaque colours are 24 bits; a value with bit 31 set is transparent,
    // whatever its other bits.
    c = (x & 0x3F000000u) == 0 ? static_cast<std::int32_t>(x | 0x80000000u)
                                : static_cast<std::int32_t>(x & 0xFFFFFF);
  }
  if (flags & 0x20) colours[0] = 0xFF;
  if ((flags & 0x40) && count > 1) colours[1] = static_cast<std::int32_t>(0x80000000u | seed);
  return colours;
}

// One byte per pixel, two where there are more colours than a byte holds.
std::size_t pickColour(Input& in, std::int32_t count) {
  std::uint32_t pick = in.next();
  if (count > 256) pick = pick << 8 | in.next();
  return pick % static_cast<std::uint32_t>(count);
}

gif::GifImage* buildImage(Input& in) {
  std::int32_t width = in.next() % 40;
  std::int32_t height = in.next() % 40;
  std::uint8_t flags = in.next();
  std::int32_t frameCount = (flags & 15) % 9;
  std::int32_t colourCount = (in.next() << 8 | in.next()) % 300 + 1;
  std::uint32_t seed = static_cast<std::uint32_t>(in.next()) << 24 | in.next() << 16 | in.next() << 8 | in.next();
  std::vector<std::int32_t> colours = makeColours(colourCount, seed, flags);
  auto* image = runtime::newRecord<gif::GifImage>();
  auto* frames = runtime::newArray<gif::GifFrame*>(frameCount);
  check(image && frames);
  *image = gif::GifImage{width, height, frames, nullptr};
  for (std::int32_t f = 0; f < frameCount; ++f) {
    auto* frame = runtime::newRecord<gif::GifFrame>();
    check(frame != nullptr);
    frame->delay = static_cast<std::int16_t>(in.next() << 8 | in.next());
    bool share = (flags & 0x10) && f > 0 && (in.next() & 1);
    if (share) {
      frame->pixels = (*frames)[f - 1]->pixels;
    } else {
      frame->pixels = runtime::newArray<std::int32_t>(width * height);
      check(frame->pixels != nullptr);
      for (std::int32_t& p : *frame->pixels) p = colours[pickColour(in, colourCount)];
    }
    (*frames)[f] = frame;
  }
  return image;
}

// Table entries the frames need: each opaque colour, and one for transparency.
std::size_t entriesNeeded(const gif::GifImage& image) {
  std::set<std::int32_t> opaque;
  bool transparent = false;
  for (gif::GifFrame* frame : *image.frames) {
    for (std::int32_t p : *frame->pixels) {
      if (p < 0) {
        transparent = true;
      } else {
        opaque.insert(p);
      }
    }
  }
  return opaque.size() + (transparent ? 1 : 0);
}

using Frames = std::vector<std::vector<std::int32_t>>;

Frames copyFrames(const gif::GifImage& image) {
  Frames frames;
  for (gif::GifFrame* frame : *image.frames) frames.emplace_back(frame->pixels->begin(), frame->pixels->end());
  return frames;
}

// Each frame's pixels as a written file restores them.
Frames restored(Frames frames) {
  for (auto& pixels : frames) {
    for (std::int32_t& p : pixels) p = p < 0 ? kTransparent : p;
  }
  return frames;
}

void checkFrames(const gif::GifImage& image, const Frames& want) {
  check(image.frames->count == static_cast<std::int32_t>(want.size()));
  for (std::size_t f = 0; f < want.size(); ++f) {
    const IntArray& got = *(*image.frames)[static_cast<std::int32_t>(f)]->pixels;
    check(got.count == static_cast<std::int32_t>(want[f].size()));
    for (std::int32_t i = 0; i < got.count; ++i) check(got[i] == want[f][static_cast<std::size_t>(i)]);
  }
}

// After -1 the pixels converted before the table ran out come back as a
// written file restores them; the rest were never touched.
void checkPutBack(const gif::GifImage& image, const Frames& original) {
  for (std::size_t f = 0; f < original.size(); ++f) {
    const IntArray& got = *(*image.frames)[static_cast<std::int32_t>(f)]->pixels;
    for (std::int32_t i = 0; i < got.count; ++i) {
      std::int32_t was = original[f][static_cast<std::size_t>(i)];
      check(got[i] == was || (was < 0 && got[i] == kTransparent));
    }
  }
}

void checkDecoded(const gif::GifImage& written, runtime::ByteArray& file, const Frames& want) {
  gif::GifReader* reader = gif::createGifReader();
  check(reader != nullptr);
  runtime::startCursor(reader->cursor, &file, 0);
  gif::GifImage* image = gif::decodeGif(*reader);
  // A logical screen without pixels reads as frames without pixels.
  check(image != nullptr);
  check(image->width == written.width && image->height == written.height);
  checkFrames(*image, want);
  for (std::int32_t f = 0; f < image->frames->count; ++f) {
    check((*image->frames)[f]->delay == (*written.frames)[f]->delay);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9 || size > 1 << 16) return 0;
  runtime::BlockList memory;
  runtime::BlockListScope scope(memory);
  Input in{data, size, 0};
  gif::GifImage* image = buildImage(in);
  Frames original = copyFrames(*image);
  Frames want = restored(original);
  bool tooMany = entriesNeeded(*image) > 256;

  std::int32_t pixels = image->width * image->height;
  std::int32_t capacity = 1024 + image->frames->count * (2 * pixels + 64);
  runtime::ByteArray* output = runtime::newArray<std::uint8_t>(capacity);
  gif::GifWriter* writer = gif::createGifWriter();
  check(output && writer);
  gif::startGifOutput(*writer, output);
  std::int32_t written = gif::encodeGif(*writer, *image);
  if (tooMany) {
    check(written == -1 && writer->cursor.position == 0);
    for (std::uint8_t b : *output) check(b == 0);
    checkPutBack(*image, original);
    return 0;
  }
  checkFrames(*image, want);
  check(written > 0);
  runtime::ByteArray file{written, output->data};
  checkDecoded(*image, file, want);
  return 0;
}
