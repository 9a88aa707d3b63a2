// One 320 x 180 frame scaled by 6 to 1920 x 1080, nearest, 32-bit pixels:
//   upscale/ours            upscale() with the kernel chosen at run time;
//   upscale/ours_<kernel>   each kernel this CPU runs (portable, sse2, avx2);
//   upscale/sdl             SDL2's SDL_BlitScaled between ARGB8888 surfaces,
//                           the peer a program on SDL would reach for.
// Time per frame in the Time column.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/upscale.h"

namespace vok::platform {
namespace {

constexpr int kWidth = 320, kHeight = 180, kScale = 6;

const std::vector<std::uint32_t>& source() {
  static const std::vector<std::uint32_t> pixels = [] {
    std::mt19937 random(42);
    std::vector<std::uint32_t> v(kWidth * kHeight);
    for (auto& p : v) p = random();
    return v;
  }();
  return pixels;
}

void ours(benchmark::State& state, bool chosen, UpscaleKernel kernel) {
  std::vector<std::uint32_t> out(kWidth * kScale * kHeight * kScale);
  for (auto _ : state) {
    if (chosen) upscale(source().data(), kWidth, kWidth, kHeight, kScale, out.data(), kWidth * kScale);
    else upscaleWith(kernel, source().data(), kWidth, kWidth, kHeight, kScale, out.data(), kWidth * kScale);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void sdl(benchmark::State& state) {
  auto* in = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(source().data()), kWidth, kHeight, 32,
                                                kWidth * 4, SDL_PIXELFORMAT_ARGB8888);
  SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, kWidth * kScale, kHeight * kScale, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_SetSurfaceBlendMode(in, SDL_BLENDMODE_NONE);
  SDL_Rect to{0, 0, kWidth * kScale, kHeight * kScale};
  for (auto _ : state) {
    SDL_BlitScaled(in, nullptr, out, &to);
    benchmark::DoNotOptimize(out->pixels);
    benchmark::ClobberMemory();
  }
  SDL_FreeSurface(out);
  SDL_FreeSurface(in);
}

const bool registered = [] {
  benchmark::RegisterBenchmark("upscale/ours", ours, true, UpscaleKernel::portable)->Unit(benchmark::kMicrosecond);
  for (UpscaleKernel k : {UpscaleKernel::portable, UpscaleKernel::sse2, UpscaleKernel::avx2}) {
    if (!upscaleKernelRuns(k)) continue;
    std::string name = std::string("upscale/ours_") + upscaleKernelName(k);
    benchmark::RegisterBenchmark(name.c_str(), ours, false, k)->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("upscale/sdl", sdl)->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace
}  // namespace vok::platform

BENCHMARK_MAIN();
