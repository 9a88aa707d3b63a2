// libFuzzer harness for decodeGif: any byte string must decode to an image or
// none without reading or writing outside its arrays, and the result must be
// a consistent picture (sides not negative, every frame width x height
// pixels; a side of 0 gives frames without pixels). Each input gets an
// block list of its own, so its memory is released before the next.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gif/gif.h"
#include "runtime/array.h"
#include "runtime/cursor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vok;
  if (size > 1 << 20) return 0;
  runtime::BlockList memory;
  runtime::BlockListScope scope(memory);
  std::vector<std::uint8_t> copy(data, data + size);
  runtime::ByteArray bytes{static_cast<std::int32_t>(size), copy.data()};
  gif::GifReader* reader = gif::createGifReader();
  if (!reader) std::abort();
  runtime::startCursor(reader->cursor, &bytes, 0);
  gif::GifImage* image = gif::decodeGif(*reader);
  if (!image) return 0;
  std::int64_t pixels = std::int64_t{image->width} * image->height;
  if (image->width < 0 || image->height < 0 || image->frames->count > gif::kFrameSlots) {
    std::abort();
  }
  for (gif::GifFrame* frame : *image->frames) {
    if (frame->pixels->count != pixels) std::abort();
  }
  if (image->frames->count > 0 && !gif::mirrorImage(*image)) std::abort();
  return 0;
}
