// The scene's own cost, measured on the real scene state:
//   scene/update/1000000   update with N = 10^6 live positions (counter ns_per_position);
//   scene/render/100000    render with N = 10^5 and 10^6 (counter ns_per_sprite, per
//   scene/render/1000000   field sprite; sprites_per_frame: how many fit in 16.7 ms);
//   scene/floor/1000000    the blit floor for the same sprites: the same frames at the
//                          same positions, each row stored unblended (ns_per_sprite);
//   scene/startup          buildBenchState with the font, into a fresh arena (ms).
// The controller is held settled (backedOff 1, step 0) so that N stays put.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "app/bench_state.h"
#include "runtime/array.h"
#include "runtime/blit.h"
#include "runtime/tables.h"

namespace vok::app {
namespace {

using runtime::kFrameHeight;
using runtime::kFrameWidth;

constexpr double kFrameNs = 16.7e6;

// nullptr when the scene cannot be built.
BenchState* sceneState() {
  static BenchState* const state = [] {
    runtime::ensureTables();
    auto* s = runtime::newRecord<BenchState>();
    if (!s || buildBenchState(*s) != BuildResult::built) return static_cast<BenchState*>(nullptr);
    s->backedOff = 1;
    s->step = 0;
    return s;
  }();
  return state;
}

BenchState& scene() { return *sceneState(); }

IntArray& frameBuffer() {
  static IntArray* const frame = runtime::newArray<std::int32_t>(runtime::kFramePixels);
  return *frame;
}

// Wall time of the timed loop, reported per item.
class ItemClock {
 public:
  ItemClock() : start_(std::chrono::steady_clock::now()) {}
  double nsPerItem(const benchmark::State& state, std::int64_t itemsPerIteration) const {
    std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start_;
    double items = static_cast<double>(state.iterations()) * static_cast<double>(itemsPerIteration);
    return items > 0 ? spent.count() / items : 0;
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

bool sceneReady(benchmark::State& state) {
  static const bool ready = runtime::ensureTables() && sceneState() != nullptr;
  if (!ready) state.SkipWithError("the scene could not be built (memory or font)");
  return ready;
}

void sceneUpdate(benchmark::State& state) {
  if (!sceneReady(state)) return;
  BenchState& s = scene();
  s.liveCount = static_cast<std::int32_t>(state.range(0));
  runtime::InputState input{};
  ItemClock clock;
  for (auto _ : state) {
    update(&s, &input);
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_position"] = clock.nsPerItem(state, s.liveCount);
}

void sceneRender(benchmark::State& state) {
  if (!sceneReady(state)) return;
  BenchState& s = scene();
  s.liveCount = static_cast<std::int32_t>(state.range(0));
  IntArray& frame = frameBuffer();
  ItemClock clock;
  for (auto _ : state) {
    render(&s, &frame);
    benchmark::DoNotOptimize(frame.data);
    benchmark::ClobberMemory();
  }
  double ns = clock.nsPerItem(state, s.liveCount - 4);
  state.counters["ns_per_sprite"] = ns;
  if (ns > 0) state.counters["sprites_per_frame"] = kFrameNs / ns;
}

// The field sprites of render, each row copied as it is: no blending, no
// clipping beyond the bottom rows (x never passes 312).
void sceneFloor(benchmark::State& state) {
  if (!sceneReady(state)) return;
  BenchState& s = scene();
  auto n = static_cast<std::int32_t>(state.range(0));
  std::int32_t* frame = frameBuffer().data;
  const std::int32_t* positions = s.positions->data;
  IntArray* const* kinds[kSpriteKinds];
  for (std::int32_t k = 0; k < kSpriteKinds; ++k) kinds[k] = (*s.sprites)[k]->data;
  auto c = static_cast<std::uint32_t>(s.updateCount);
  ItemClock clock;
  for (auto _ : state) {
    for (std::int32_t i = kSpriteKinds; i < n; ++i) {
      std::int32_t p = positions[i];
      std::int32_t x = p >> 16, y = (p & 0xFFFF) + 50;
      std::int32_t rows = std::min(8, kFrameHeight - y);
      const std::int32_t* source = kinds[i & 3][(c + static_cast<std::uint32_t>(i)) & 63]->data;
      std::int32_t* d = frame + y * kFrameWidth + x;
      for (std::int32_t r = 0; r < rows; ++r) {
        std::memcpy(d + r * kFrameWidth, source + r * 8, 8 * sizeof(std::int32_t));
      }
    }
    benchmark::DoNotOptimize(frame);
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_sprite"] = clock.nsPerItem(state, n - 4);
}

void sceneStartup(benchmark::State& state) {
  runtime::ensureTables();
  bool built = true;
  ItemClock clock;
  for (auto _ : state) {
    runtime::Arena arena;
    runtime::ArenaScope scope(arena);
    auto* s = runtime::newRecord<BenchState>();
    built = built && s && buildBenchState(*s) == BuildResult::built;
    benchmark::DoNotOptimize(s);
  }
  if (!built) state.SkipWithError("buildBenchState failed");
  state.counters["ms"] = clock.nsPerItem(state, 1) / 1e6;
}

BENCHMARK(sceneUpdate)->Name("scene/update")->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(sceneRender)->Name("scene/render")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(sceneFloor)->Name("scene/floor")->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(sceneStartup)->Name("scene/startup")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vok::app

BENCHMARK_MAIN();
