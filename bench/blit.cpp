// The render's sprite workload: one million 8 x 8 transparent blits from 256
// sprite frames into one 320 x 180 frame buffer, x in 0..312, y in 50..177
// (the rows below 179 clipped off), through
//   blit/ours   blitTransparent, with its fast paths;
//   blit/plain  blitTransparentPlain, the general loop alone;
//   blit/sdl    SDL2's SDL_BlitSurface of 8 x 8 ARGB surfaces, SDL_BLENDMODE_BLEND;
//   blit/floor  each row copied unblended (load source, store destination);
// and, where the CPU has them, blitTransparent held to one copy loop
// (blit/ours_sse2, blit/ours_portable). Counter ns_per_sprite.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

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

// Wall time of the timed loop, which holds nothing but the blits.
class SpriteClock {
 public:
  SpriteClock() : start_(std::chrono::steady_clock::now()) {}
  void report(benchmark::State& state) const {
    std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start_;
    double sprites = static_cast<double>(state.iterations()) * kSprites;
    if (sprites > 0) state.counters["ns_per_sprite"] = spent.count() / sprites;
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

template <void (*Blit)(const IntArray&, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                       IntArray&, std::int32_t, std::int32_t)>
void blitSprites(benchmark::State& state) {
  const Workload& w = workload();
  IntArray& frameBuffer = *w.frameBuffer;
  const std::int32_t* positions = w.positions.data();
  IntArray* const* frames = w.frames.data();
  SpriteClock clock;
  for (auto _ : state) {
    for (std::int32_t i = 0; i < kSprites; ++i) {
      std::int32_t p = positions[i];
      Blit(*frames[i & (kFrames - 1)], 8, 0, 0, 8, 8, frameBuffer, p >> 16, (p & 0xFFFF) + 50);
    }
    benchmark::DoNotOptimize(frameBuffer.data);
    benchmark::ClobberMemory();
  }
  clock.report(state);
}

void blitOurs(benchmark::State& state) { blitSprites<blitTransparent>(state); }
void blitPlain(benchmark::State& state) { blitSprites<blitTransparentPlain>(state); }

void blitOnePath(benchmark::State& state, BlitPath path) {
  BlitPath before = blitPathInUse();
  if (!useBlitPath(path)) {
    state.SkipWithError("this CPU lacks the path");
    return;
  }
  blitSprites<blitTransparent>(state);
  useBlitPath(before);
}

void blitFloor(benchmark::State& state) {
  const Workload& w = workload();
  std::int32_t* frameBuffer = w.frameBuffer->data;
  const std::int32_t* positions = w.positions.data();
  IntArray* const* frames = w.frames.data();
  SpriteClock clock;
  for (auto _ : state) {
    for (std::int32_t i = 0; i < kSprites; ++i) {
      std::int32_t p = positions[i];
      std::int32_t x = p >> 16, y = (p & 0xFFFF) + 50;
      std::int32_t rows = std::min(8, kFrameHeight - y);
      const std::int32_t* s = frames[i & (kFrames - 1)]->data;
      std::int32_t* d = frameBuffer + y * kFrameWidth + x;
      for (std::int32_t r = 0; r < rows; ++r) std::memcpy(d + r * kFrameWidth, s + r * 8, 8 * sizeof(std::int32_t));
    }
    benchmark::DoNotOptimize(frameBuffer);
    benchmark::ClobberMemory();
  }
  clock.report(state);
}

// Our pixel (red low, bit 31 transparent) as SDL's ARGB8888 with alpha 0 or 255.
std::uint32_t toArgb(std::uint32_t pixel) {
  std::uint32_t alpha = (pixel & 0x80000000u) ? 0u : 0xFF000000u;
  return alpha | (pixel & 0xFF) << 16 | (pixel & 0xFF00) | (pixel >> 16 & 0xFF);
}

SDL_Surface* argbSurface(std::int32_t width, std::int32_t height) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) std::fprintf(stderr, "bench_blit: SDL_CreateRGBSurfaceWithFormat: %s\n", SDL_GetError());
  return surface;
}

void blitSdl(benchmark::State& state) {
  const Workload& w = workload();
  std::vector<SDL_Surface*> sprites;
  for (IntArray* frame : w.frames) {
    SDL_Surface* sprite = argbSurface(8, 8);
    if (!sprite) return state.SkipWithError("no SDL surface");
    for (std::int32_t y = 0; y < 8; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(sprite->pixels) + y * sprite->pitch);
      for (std::int32_t x = 0; x < 8; ++x) row[x] = toArgb(static_cast<std::uint32_t>((*frame)[y * 8 + x]));
    }
    SDL_SetSurfaceBlendMode(sprite, SDL_BLENDMODE_BLEND);
    sprites.push_back(sprite);
  }
  SDL_Surface* screen = argbSurface(kFrameWidth, kFrameHeight);
  if (!screen) return state.SkipWithError("no SDL surface");
  for (std::int32_t y = 0; y < kFrameHeight; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(screen->pixels) + y * screen->pitch);
    for (std::int32_t x = 0; x < kFrameWidth; ++x) row[x] = toArgb(static_cast<std::uint32_t>((*w.frameBuffer)[y * kFrameWidth + x]));
  }
  const std::int32_t* positions = w.positions.data();
  SpriteClock clock;
  for (auto _ : state) {
    for (std::int32_t i = 0; i < kSprites; ++i) {
      std::int32_t p = positions[i];
      SDL_Rect at{p >> 16, (p & 0xFFFF) + 50, 8, 8};
      SDL_BlitSurface(sprites[i & (kFrames - 1)], nullptr, screen, &at);
    }
    benchmark::DoNotOptimize(screen->pixels);
    benchmark::ClobberMemory();
  }
  clock.report(state);
  for (SDL_Surface* sprite : sprites) SDL_FreeSurface(sprite);
  SDL_FreeSurface(screen);
}

BENCHMARK(blitOurs)->Name("blit/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(blitPlain)->Name("blit/plain")->Unit(benchmark::kMillisecond);
BENCHMARK(blitSdl)->Name("blit/sdl")->Unit(benchmark::kMillisecond);
BENCHMARK(blitFloor)->Name("blit/floor")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(blitOnePath, sse2, BlitPath::sse2)->Name("blit/ours_sse2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(blitOnePath, portable, BlitPath::portable)->Name("blit/ours_portable")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vok::runtime

BENCHMARK_MAIN();
