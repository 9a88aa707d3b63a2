#include "app/bench_state.h"
#include "gif/gif.h"
#include "runtime/resources.h"

namespace vok::app {

BuildResult loadReadoutFont(BenchState& state) {
  state.gifReader = gif::createGifReader();
  if (!state.gifReader) return BuildResult::noMemory;
  runtime::ByteArray* entry = runtime::findResource(runtime::fontResourceName());
  if (!entry) return BuildResult::noFont;
  runtime::startCursor(state.gifReader->cursor, entry, 0);
  gif::GifImage* image = gif::decodeGif(*state.gifReader);
  // The program's own image always decodes to one frame with its comment;
  // anything less leaves no readout to draw, and start-up gives up.
  if (!image || !image->frames || image->frames->count < 1 || !image->comment) {
    return BuildResult::noFont;
  }
  auto* font = runtime::newRecord<BitmapFont>();
  if (!font) return BuildResult::noMemory;
  runtime::buildFont(*font, (*image->frames)[0]->pixels, image->width, image->height,
                     image->comment);
  if (!font->offsets) return BuildResult::noMemory;
  state.font = font;
  return BuildResult::built;
}

// Beside the font step, so that programs building the scene without it need
// no GIF decoder.
BuildResult buildBenchState(BenchState& state) {
  if (!buildSceneAssets(state)) return BuildResult::noMemory;
  return loadReadoutFont(state);
}

}  // namespace vok::app
