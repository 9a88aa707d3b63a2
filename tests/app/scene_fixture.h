// Shared set-up of the scene tests: the global tables (kept for the whole
// run), a scene built into a block list that each test gives back, and a
// hand-built stand-in for the gold digit font.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "app/bench_state.h"
#include "runtime/array.h"
#include "runtime/tables.h"
#include "runtime/text.h"

namespace vok::app::testing {

// Cell colour of digit d in the stand-in font: opaque, distinct per digit.
constexpr std::int32_t digitColour(std::int32_t d) { return 0x00301000 + d; }

// A 32 x 32 cell per digit "0".."9", every pixel of cell d opaque
// digitColour(d), except the last column of each cell, which is transparent
// (0x80000000, as the decoder gives the transparent index).
inline runtime::BitmapFont* makeStandInFont() {
  static const char kComment[] = "32x32 0123456789";
  auto* comment = runtime::newArray<std::uint8_t>(sizeof kComment - 1);
  for (std::int32_t k = 0; k < comment->count; ++k) (*comment)[k] = kComment[k];
  auto* pixels = runtime::newArray<std::int32_t>(320 * 32);
  for (std::int32_t y = 0; y < 32; ++y) {
    for (std::int32_t x = 0; x < 320; ++x) {
      (*pixels)[y * 320 + x] = x % 32 == 31 ? static_cast<std::int32_t>(0x80000000u)
                                            : digitColour(x / 32);
    }
  }
  auto* font = runtime::newRecord<runtime::BitmapFont>();
  runtime::buildFont(*font, pixels, 320, 32, comment);
  return font;
}

class SceneTest : public ::testing::Test {
 protected:
  SceneTest() {
    state = runtime::newRecord<BenchState>();
    bool built = buildSceneAssets(*state);
    EXPECT_TRUE(built);
    state->font = makeStandInFont();
  }

  std::size_t bytesTaken() const { return memory_.bytesAllocated(); }

  // Declared first: the tables are built into the process block list, before the
  // test's own block list is in scope.
  bool tablesReady_ = runtime::ensureTables();
  runtime::BlockList memory_;
  runtime::BlockListScope scope_{memory_};
  BenchState* state = nullptr;
};

}  // namespace vok::app::testing
