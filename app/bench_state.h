// The benchmark scene: its one state record and the three client operations.
//
// `BenchState` is the client the host drives through `ClientCallbacks` (it
// derives from runtime::Client, so the client reference is a `Client*` to it).
// Start-up builds it once with `buildBenchState` on the main thread; after that
// `update` (the sprite-count controller) and `render` (the scene composition)
// run on the display-link thread, one at a time, and `fillAudio` on the audio
// thread, touching only its sample block. Nothing here allocates after
// start-up and nothing is released.
//
// Failure: `buildBenchState` reports by value when memory cannot be had or the
// readout font does not decode; the state is then not usable. The three
// operations cannot fail.
#pragma once

#include <cstdint>

#include "app/sprites.h"
#include "runtime/array.h"
#include "runtime/client.h"
#include "runtime/text.h"

namespace vok::gif {
struct GifReader;
}

namespace vok::app {

using runtime::BitmapFont;
using runtime::Client;
using runtime::ClientCallbacks;
using runtime::InputState;
using runtime::ShortArray;
using runtime::TextArgs;

// Entry i: (x << 16) | y, x 0..312 in bits 16-31, y 0..127 in bits 0-6.
using PositionTable = IntArray;

constexpr std::int32_t kBackgroundWidth = 640;
constexpr std::int32_t kBackgroundHeight = 360;
constexpr std::int32_t kBarWidth = 640;
constexpr std::int32_t kBarHeight = 7;
constexpr std::int32_t kPositionCount = 1048576;
constexpr std::int32_t kSpriteFrames = 64;
constexpr std::int32_t kTextBufferSlots = 10;
constexpr std::int32_t kHistoryLength = 5;
constexpr std::int32_t kStartLiveCount = 896;
constexpr std::int32_t kStartRetiredCount = 128;
constexpr std::int32_t kSpriteKindHues[kSpriteKinds] = {0, 41, 93, 145};

struct BenchState : Client {
  IntArray* background;  // 640 x 360, row-major
  IntArray* bar;         // 640 x 7, row-major
  SpriteBank* sprites;   // slot k = kind k
  PositionTable* positions;
  gif::GifReader* gifReader;  // used once, to decode the font
  BitmapFont* font;
  TextArgs textArgs;
  ShortArray* textBuffer;  // at most 9 characters and a terminating zero
  std::int32_t updateCount;
  std::int32_t backedOff;
  std::int32_t liveCount;  // N, never above kPositionCount, never below 0
  std::int32_t step;
  IntArray* recoveryHistory;  // liveCount at the last five recoveries
  std::int32_t bestRate;
  std::int32_t retiredCount;
  std::int32_t countHeld;  // nonzero: liveCount stays as it is, no controller
};

// fontDoesNotFit: the font decoded, but its cells reach outside its image.
enum class BuildResult { built, noMemory, noFont, fontDoesNotFit };

// The one table of entry points: update, render, fillAudio.
const ClientCallbacks& benchCallbacks();

// Fills a zero-filled state: assets, positions, text storage, then the font.
BuildResult buildBenchState(BenchState& state);
// Everything but the font step; for tests and tools that bring their own
// font. Returns false when memory cannot be had.
bool buildSceneAssets(BenchState& state);
// The font step: creates `gifReader` and decodes the embedded digit image
// into `font`. noFont when the resource is missing, does not decode, or has
// no frame or no comment, fontDoesNotFit when its comment names cells that
// do not fit the image (runtime::fontFits); `font` then stays none.
BuildResult loadReadoutFont(BenchState& state);
// The same for the GIF89a bytes given (nullptr: no resource).
BuildResult decodeReadoutFont(BenchState& state, runtime::ByteArray* image);

// Holds the count at n (0..kPositionCount) for the rest of the run: every
// sprite live, none retired, and the controller never runs again.
void holdSpriteCount(BenchState& state, std::int32_t n);

// Always returns 1; the input is ignored.
std::int32_t update(Client* client, InputState* input);
void render(Client* client, IntArray* frameBuffer);
// Writes count zero samples from the first on; nothing when count <= 0.
void fillAudio(Client* client, ShortArray* block, std::int32_t count);

}  // namespace vok::app
