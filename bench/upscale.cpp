// One 320 x 180 frame scaled by 6 to 1920 x 1080, nearest, 32-bit pixels:
//   upscale/ours            upscale() with the kernel chosen at run time;
//   upscale/ours_<kernel>   each kernel this CPU runs (portable, sse2, avx2);
//   upscale/sdl             SDL2's SDL_BlitScaled between ARGB8888 surfaces,
//                           the peer a program on SDL would reach for.
// Figure us_per_frame; ratios of each row to ours, without targets.
#include "platform/present/upscale.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/rounds.h"

namespace vok::platform {
namespace {

// Builds a list of benchmark rows and a list of comparisons, and hands both to benchMain along
// with the command line. The row calls all scale the same input, made once by source(); the
// kernels write into the buffer of output(), SDL into a surface of its own. Rows that cannot run
// stay in the list with a reason in skipped.
constexpr int kWidth = 320, kHeight = 180, kScale = 6;

// The fixed seed makes every run scale the same 57600 pixels. The static vector also keeps them at
// one address, which the SDL input surface relies on.
const std::vector<std::uint32_t>& source() {
  static const std::vector<std::uint32_t> pixels = [] {
    std::mt19937 random(42);
    std::vector<std::uint32_t> v(kWidth * kHeight);
    for (auto& p : v) p = random();
    return v;
  }();
  return pixels;
}

// The 1920 x 1080 output every row writes into.
std::uint32_t* output() {
  static std::vector<std::uint32_t> out(kWidth * kScale * kHeight * kScale);
  return out.data();
}

void ours() {
  upscale(source().data(), kWidth, kWidth, kHeight, kScale, output(), kWidth * kScale);
  bench::keep(output());
  bench::clobberMemory();
}

void oursWith(UpscaleKernel kernel) {
  upscaleWith(kernel, source().data(), kWidth, kWidth, kHeight, kScale, output(), kWidth * kScale);
  bench::keep(output());
  bench::clobberMemory();
}

struct SdlSurfaces {
  SDL_Surface* in = nullptr;
  SDL_Surface* out = nullptr;
  ~SdlSurfaces() {
    if (out) SDL_FreeSurface(out);
    if (in) SDL_FreeSurface(in);
  }
};

void sdl(SdlSurfaces& s) {
  SDL_Rect to{0, 0, kWidth * kScale, kHeight * kScale};
  SDL_BlitScaled(s.in, nullptr, s.out, &to);
  bench::keep(s.out->pixels);
  bench::clobberMemory();
}

bench::Row frameRow(std::string name, std::function<void()> call) {
  bench::Row row;
  row.name = std::move(name);
  row.figureName = "us_per_frame";
  row.figure = bench::Figure::scaled;
  row.scale = 1e-3;
  row.call = std::move(call);
  return row;
}

std::vector<bench::Row> rows() {
  std::vector<bench::Row> made;
  made.push_back(frameRow("upscale/ours", ours));
  for (UpscaleKernel k : {UpscaleKernel::portable, UpscaleKernel::sse2, UpscaleKernel::avx2}) {
    made.push_back(frameRow(std::string("upscale/ours_") + upscaleKernelName(k), [k] { oursWith(k); }));
    // back() is the row pushed just above, so this must stay directly after the push.
    if (!upscaleKernelRuns(k)) made.back().skipped = "this CPU lacks the kernel";
  }
  // Shared ownership lets the row's call be copied, as std::function requires, and frees the
  // surfaces when the last copy goes.
  auto surfaces = std::make_shared<SdlSurfaces>();
  // The surface borrows the pixels of source() instead of copying them. Its pitch counts bytes:
  // 320 * 4 = 1280.
  surfaces->in = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(source().data()), kWidth, kHeight,
                                                    32, kWidth * 4, SDL_PIXELFORMAT_ARGB8888);
  surfaces->out = SDL_CreateRGBSurfaceWithFormat(0, kWidth * kScale, kHeight * kScale, 32, SDL_PIXELFORMAT_ARGB8888);
  // The random pixels carry random alpha, and SDL blends surfaces with an alpha channel by
  // default; without this the row would time blending, not a plain copy.
  if (surfaces->in) SDL_SetSurfaceBlendMode(surfaces->in, SDL_BLENDMODE_NONE);
  made.push_back(frameRow("upscale/sdl", [surfaces] { sdl(*surfaces); }));
  if (!surfaces->in || !surfaces->out) made.back().skipped = std::string("no SDL surface: ") + SDL_GetError();
  return made;
}

std::vector<bench::Check> checks() {
  std::vector<bench::Check> made;
  for (const char* row : {"upscale/sdl", "upscale/ours_portable", "upscale/ours_sse2", "upscale/ours_avx2"}) {
    made.push_back({row, "upscale/ours"});
  }
  return made;
}

}  // namespace
}  // namespace vok::platform

int main(int argc, char** argv) {
  return vok::bench::benchMain(argc, argv, "upscale", vok::platform::rows(), vok::platform::checks());
}
