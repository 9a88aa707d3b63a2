// The scene's own cost, measured on the real scene state:
//   scene/update/1000000   update with N = 10^6 live positions (ns_per_position);
//   scene/render/100000    render with N = 10^5 and 10^6 (ns_per_sprite, per
//   scene/render/1000000   field sprite);
//   scene/floor/100000     the blit floor for the same sprites: the same frames at
//   scene/floor/1000000    the same positions, each row stored unblended with the
//                          CPU's widest copy, bench/floor.h (ns_per_sprite);
//   scene/startup          buildBenchState with the font, into a fresh block list (ms).
// The controller is held settled (backedOff 1, step 0) so that N stays put.
// Targets: render at most 1.3 x the floor of the same N, update at most
// 0.5 ns per position, start-up under 10 ms. The output also gives how many
// sprites one core fits into a 16.7 ms frame, from the render figure.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/bench_state.h"
#include "bench/floor.h"
#include "bench/rounds.h"
#include "runtime/array.h"
#include "runtime/blit.h"
#include "runtime/tables.h"

namespace vok::app {
namespace {

using runtime::kFrameHeight;
using runtime::kFrameWidth;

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

IntArray& frameBuffer() {
  static IntArray* const frame = runtime::newArray<std::int32_t>(runtime::kFramePixels);
  return *frame;
}

// The rows share one scene state, so each call sets the count it measures.
void sceneUpdate(BenchState& s, std::int32_t n) {
  s.liveCount = n;
  runtime::InputState input{};
  update(&s, &input);
  bench::clobberMemory();
}

void sceneRender(BenchState& s, std::int32_t n) {
  s.liveCount = n;
  IntArray& frame = frameBuffer();
  render(&s, &frame);
  bench::keep(frame.data);
  bench::clobberMemory();
}

// The field sprites of render, each row copied as it is: no blending, no
// clipping beyond the bottom rows (x never passes 312).
void sceneFloor(const BenchState& s, std::int32_t n) {
  std::int32_t* frame = frameBuffer().data;
  const std::int32_t* positions = s.positions->data;
  IntArray* const* kinds[kSpriteKinds];
  for (std::int32_t k = 0; k < kSpriteKinds; ++k) kinds[k] = (*s.sprites)[k]->data;
  auto c = static_cast<std::uint32_t>(s.updateCount);
  bench::FloorCopy copy = bench::floorCopy();
  for (std::int32_t i = kSpriteKinds; i < n; ++i) {
    std::int32_t p = positions[i];
    std::int32_t x = p >> 16, y = (p & 0xFFFF) + 50;
    const std::int32_t* source = kinds[i & 3][(c + static_cast<std::uint32_t>(i)) & 63]->data;
    copy(source, frame + y * kFrameWidth + x, std::min(8, kFrameHeight - y));
  }
  bench::keep(frame);
  bench::clobberMemory();
}

void sceneStartup() {
  runtime::BlockList memory;
  runtime::BlockListScope scope(memory);
  auto* s = runtime::newRecord<BenchState>();
  bool built = s && buildBenchState(*s) == BuildResult::built;
  bench::keep(built);
}

bench::Row row(std::string name, const char* figure, double items, std::function<void()> call) {
  bench::Row made;
  made.name = std::move(name);
  made.figureName = figure;
  made.itemsPerCall = items;
  made.call = std::move(call);
  return made;
}

std::vector<bench::Row> rows() {
  BenchState* s = sceneState();
  std::vector<bench::Row> made;
  made.push_back(row("scene/update/1000000", "ns_per_position", 1e6, [s] { sceneUpdate(*s, 1000000); }));
  for (std::int32_t n : {100000, 1000000}) {
    made.push_back(row("scene/render/" + std::to_string(n), "ns_per_sprite", n - 4, [s, n] { sceneRender(*s, n); }));
  }
  for (std::int32_t n : {100000, 1000000}) {
    made.push_back(row("scene/floor/" + std::to_string(n), "ns_per_sprite", n - 4, [s, n] { sceneFloor(*s, n); }));
  }
  made.push_back(row("scene/startup", "ms", 1, sceneStartup));
  made.back().figure = bench::Figure::scaled;
  made.back().scale = 1e-6;
  for (bench::Row& r : made) {
    if (!s && r.name != "scene/startup") r.skipped = "the scene could not be built (memory or font)";
  }
  return made;
}

const std::vector<bench::Check> kChecks = {
    {"scene/render/100000", "scene/floor/100000", 1.3, bench::Bound::atMost},
    {"scene/render/1000000", "scene/floor/1000000", 1.3, bench::Bound::atMost},
    {"scene/update/1000000", "", 0.5, bench::Bound::atMost},
    {"scene/startup", "", 10, bench::Bound::atMost},
};

}  // namespace
}  // namespace vok::app

int main(int argc, char** argv) {
  return vok::bench::benchMain(argc, argv, "scene", vok::app::rows(), vok::app::kChecks);
}
