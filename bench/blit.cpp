// The render's sprite workload: one million 8 x 8 transparent blits from 256
// sprite frames into one 320 x 180 frame buffer, x in 0..312, y in 50..177
// (the rows below 179 clipped off), through
//   blit/ours   blitTransparent, with its fast paths;
//   blit/plain  blitTransparentPlain, the general loop alone;
//   blit/sdl    SDL2's SDL_BlitSurface of 8 x 8 ARGB surfaces, SDL_BLENDMODE_BLEND;
//   blit/floor  each row copied unblended (load source, store destination)
//               with the CPU's widest copy (bench/floor.h);
// and, where the CPU has them, blitTransparent held to one copy loop
// (blit/ours_sse2, blit/ours_portable). Figure ns_per_sprite; targets: ours
// at most 1.25 x the floor, SDL's blit at least 7 x ours.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/floor.h"
#include "bench/rounds.h"
#include "runtime/array.h"
#include "runtime/blit.h"
#include "runtime/tables.h"

namespace vok::runtime {
namespace {

constexpr std::int32_t kSprites = 1 << 20;
constexpr std::int32_t kFrames = 256;
constexpr std::uint32_t kTransparent = 0xFF000000u;

struct Workload {
  std::vector<IntArray*> frames;
  std::vector<std::int32_t> positions;  // (x << 16) | (y - 50), as the scene packs them
  IntArray* frameBuffer = nullptr;
};

// Sprite-like frames: a coloured disc of radius 1.5 to 3.5 pixels wandering
// around the centre on the transparent background 0xFF000000; 6 to 39 of the
// 64 pixels are opaque, 20 on average, about as many as in the scene's kinds.
IntArray* spriteFrame(std::int32_t f) {
  IntArray* frame = newArray<std::int32_t>(64);
  std::uint32_t angle = static_cast<std::uint32_t>(f) * 1031u;
  // Centre and radius in 1/16 pixel.
  std::int32_t cx = 56 + rescale(24 * sine(angle)), cy = 56 + rescale(24 * cosine(angle * 3));
  std::int32_t radius = 40 + rescale(16 * sine(angle * 5));
  Pixel colour = hsvToPixel(f & 255, 255, 120 + (f * 7) % 136);
  for (std::int32_t y = 0; y < 8; ++y) {
    for (std::int32_t x = 0; x < 8; ++x) {
      std::int32_t dx = x * 16 + 8 - cx, dy = y * 16 + 8 - cy;
      bool inside = dx * dx + dy * dy <= radius * radius;
      (*frame)[y * 8 + x] = inside ? colour : static_cast<std::int32_t>(kTransparent);
    }
  }
  return frame;
}

const Workload& workload() {
  static const Workload w = [] {
    ensureTables();
    Workload made;
    for (std::int32_t f = 0; f < kFrames; ++f) made.frames.push_back(spriteFrame(f));
    // The scene's own position formula, from the noise table.
    made.positions.resize(kSprites);
    for (std::int32_t i = 0; i < kSprites; ++i) {
      std::int32_t x = noiseWord(static_cast<std::uint32_t>(i)) % 313;
      std::int32_t y = noiseByte(static_cast<std::uint32_t>(3 * i + 2)) & 0x7F;
      made.positions[i] = x << 16 | y;
    }
    made.frameBuffer = newArray<std::int32_t>(kFramePixels);
    for (std::int32_t y = 0; y < kFrameHeight; ++y) {
      for (std::int32_t x = 0; x < kFrameWidth; ++x) (*made.frameBuffer)[y * kFrameWidth + x] = ((x ^ y) & 0xFF) * 0x010101;
    }
    return made;
  }();
  return w;
}

using Blit = void (*)(const IntArray&, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                      IntArray&, std::int32_t, std::int32_t);

// One call: all kSprites blits into the frame buffer.
template <Blit blit>
void blitSprites() {
  const Workload& w = workload();
  IntArray& frameBuffer = *w.frameBuffer;
  const std::int32_t* positions = w.positions.data();
  IntArray* const* frames = w.frames.data();
  for (std::int32_t i = 0; i < kSprites; ++i) {
    std::int32_t p = positions[i];
    blit(*frames[i & (kFrames - 1)], 8, 0, 0, 8, 8, frameBuffer, p >> 16, (p & 0xFFFF) + 50);
  }
  bench::keep(frameBuffer.data);
  bench::clobberMemory();
}

// blitTransparent held to one copy loop for the call; the other rows run
// between calls of this one, so the choice is put back each time.
void blitOnePath(BlitPath path) {
  BlitPath before = blitPathInUse();
  useBlitPath(path);
  blitSprites<blitTransparent>();
  useBlitPath(before);
}

void blitFloor() {
  const Workload& w = workload();
  std::int32_t* frameBuffer = w.frameBuffer->data;
  const std::int32_t* positions = w.positions.data();
  IntArray* const* frames = w.frames.data();
  bench::FloorCopy copy = bench::floorCopy();
  for (std::int32_t i = 0; i < kSprites; ++i) {
    std::int32_t p = positions[i];
    std::int32_t x = p >> 16, y = (p & 0xFFFF) + 50;
    copy(frames[i & (kFrames - 1)]->data, frameBuffer + y * kFrameWidth + x, std::min(8, kFrameHeight - y));
  }
  bench::keep(frameBuffer);
  bench::clobberMemory();
}

// Our pixel (red low, bit 31 transparent) as SDL's ARGB8888 with alpha 0 or 255.
std::uint32_t toArgb(std::uint32_t pixel) {
  std::uint32_t alpha = (pixel & 0x80000000u) ? 0u : 0xFF000000u;
  return alpha | (pixel & 0xFF) << 16 | (pixel & 0xFF00) | (pixel >> 16 & 0xFF);
}

SDL_Surface* argbSurface(std::int32_t width, std::int32_t height) {
  return SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
}

// The sprites and the frame buffer as SDL surfaces, made once, kept to the end.
struct SdlScene {
  std::vector<SDL_Surface*> sprites;
  SDL_Surface* screen = nullptr;
};

// nullptr, with the reason in why, when SDL cannot make a surface.
std::shared_ptr<SdlScene> makeSdlScene(std::string& why) {
  const Workload& w = workload();
  auto scene = std::make_shared<SdlScene>();
  for (IntArray* frame : w.frames) {
    SDL_Surface* sprite = argbSurface(8, 8);
    if (!sprite) {
      why = std::string("SDL_CreateRGBSurfaceWithFormat: ") + SDL_GetError();
      return nullptr;
    }
    for (std::int32_t y = 0; y < 8; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(sprite->pixels) + y * sprite->pitch);
      for (std::int32_t x = 0; x < 8; ++x) row[x] = toArgb(static_cast<std::uint32_t>((*frame)[y * 8 + x]));
    }
    SDL_SetSurfaceBlendMode(sprite, SDL_BLENDMODE_BLEND);
    scene->sprites.push_back(sprite);
  }
  scene->screen = argbSurface(kFrameWidth, kFrameHeight);
  if (!scene->screen) {
    why = std::string("SDL_CreateRGBSurfaceWithFormat: ") + SDL_GetError();
    return nullptr;
  }
  for (std::int32_t y = 0; y < kFrameHeight; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(scene->screen->pixels) +
                                                 y * scene->screen->pitch);
    for (std::int32_t x = 0; x < kFrameWidth; ++x) {
      row[x] = toArgb(static_cast<std::uint32_t>((*w.frameBuffer)[y * kFrameWidth + x]));
    }
  }
  return scene;
}

void blitSdl(SdlScene& scene) {
  const std::int32_t* positions = workload().positions.data();
  for (std::int32_t i = 0; i < kSprites; ++i) {
    std::int32_t p = positions[i];
    SDL_Rect at{p >> 16, (p & 0xFFFF) + 50, 8, 8};
    SDL_BlitSurface(scene.sprites[i & (kFrames - 1)], nullptr, scene.screen, &at);
  }
  bench::keep(scene.screen->pixels);
  bench::clobberMemory();
}

bench::Row spriteRow(const char* name, std::function<void()> call) {
  bench::Row row;
  row.name = name;
  row.figureName = "ns_per_sprite";
  row.itemsPerCall = kSprites;
  row.call = std::move(call);
  return row;
}

std::vector<bench::Row> rows() {
  workload();
  std::vector<bench::Row> made;
  made.push_back(spriteRow("blit/ours", blitSprites<blitTransparent>));
  made.push_back(spriteRow("blit/plain", blitSprites<blitTransparentPlain>));
  std::string why;
  std::shared_ptr<SdlScene> sdl = makeSdlScene(why);
  made.push_back(spriteRow("blit/sdl", [sdl] { blitSdl(*sdl); }));
  if (!sdl) made.back().skipped = why;
  made.push_back(spriteRow("blit/floor", blitFloor));
  for (auto [name, path] : {std::pair{"blit/ours_sse2", BlitPath::sse2}, std::pair{"blit/ours_portable", BlitPath::portable}}) {
    made.push_back(spriteRow(name, [path] { blitOnePath(path); }));
    if (!blitPathAvailable(path)) made.back().skipped = "this CPU lacks the path";
  }
  return made;
}

const std::vector<bench::Check> kChecks = {
    {"blit/ours", "blit/floor", 1.25, bench::Bound::atMost},
    {"blit/sdl", "blit/ours", 7, bench::Bound::atLeast},
    {"blit/plain", "blit/ours"},
    {"blit/ours_sse2", "blit/ours"},
    {"blit/ours_portable", "blit/ours"},
};

}  // namespace
}  // namespace vok::runtime

int main(int argc, char** argv) {
  return vok::bench::benchMain(argc, argv, "blit", vok::runtime::rows(), vok::runtime::kChecks);
}
