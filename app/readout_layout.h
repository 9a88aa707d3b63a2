// Where the scene draws the sprite-count readout in the 320 x 180 frame.
//
// The readout is right-aligned: its glyph cells (glyph width plus the spacing)
// are laid leftwards from kReadoutRight, so the last glyph ends at column
// kReadoutRight - kGlyphSpacing - 1 (308 for the 8-pixel-wide digits)
// whatever the count's length, and every glyph's top row is kReadoutTop.
// render() draws it there; the readout tool and the end-to-end tests read it
// from there. Constants only: no state, any thread.
#pragma once

#include <cstdint>

namespace vok::app {

constexpr std::int32_t kReadoutRight = 311;  // one past the last cell, spacing included
constexpr std::int32_t kReadoutTop = 9;
constexpr std::int32_t kGlyphSpacing = 2;  // columns between two glyphs

}  // namespace vok::app
