#include "app/bench_state.h"
#include "gif/gif.h"
#include "runtime/resources.h"

namespace vok::app {

BuildResult loadReadoutFont(BenchState& state) {
  return decodeReadoutFont(state, runtime::findResource(runtime::fontResourceName()));
}

BuildResult decodeReadoutFont(BenchState& state, runtime::ByteArray* image) {
  state.gifReader = gif::createGifReader();
  if (!state.gifReader) return BuildResult::noMemory;
  if (!image) return BuildResult::noFont;
  runtime::startCursor(state.gifReader->cursor, image, 0);
  gif::GifImage* decoded = gif::decodeGif(*state.gifReader);
  // The program's own image always decodes to one frame with its comment;
  // anything less leaves no readout to draw, and start-up gives up.
  if (!decoded || !decoded->frames || decoded->frames->count < 1 || !decoded->comment) {
    return BuildResult::noFont;
  }
  auto* font = runtime::newRecord<BitmapFont>();
  if (!font) return BuildResult::noMemory;
  runtime::buildFont(*font, (*decoded->frames)[0]->pixels, decoded->width, decoded->height,
                     decoded->comment);
  if (!font->offsets) return BuildResult::noMemory;
  if (!runtime::fontFits(*font)) return BuildResult::fontDoesNotFit;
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
