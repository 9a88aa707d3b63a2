// Reads vok's sprite-count readout off the screen.
//
// The window is found on an X display by its name ("vok"), its pixels are
// grabbed and divided by the scale (the window shows the 320 x 180 frame at a
// whole scale, centred), and the readout digits are read by matching glyph
// cells against the program's own digit font, decoded from the embedded
// resource with the program's GIF reader. The readout's last character always
// ends at frame column 308 and its glyphs start at row 9; digits are read from
// the right until a cell matches no digit.
//
// Nothing throws: every failure comes back as a result with ok false and a
// one-line error. Single-threaded; each call opens and closes its own
// connection to the display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/text.h"

namespace vok::readout {

// A rectangle of a window's pixels as 0xRRGGBB, row by row: width x height
// pixels whose top-left is (x, y) in a window of windowWidth x windowHeight.
struct Grab {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> pixels;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t windowWidth = 0;
  std::int32_t windowHeight = 0;
  // Empty when the grab has all it was asked for; else why it is cut short
  // (the window goes past the edge of the screen).
  std::string offScreen;
};

// A part of a window, in window pixels.
struct Area {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct Reading {
  bool ok = false;
  std::int64_t count = 0;
  std::int32_t digits = 0;
  std::string error;
};

// The readout font, decoded once from the program's resource; nullptr with
// error set when it cannot be decoded.
const runtime::BitmapFont* readoutFont(std::string& error);

// The 320 x 180 frame under a grab: each frame pixel is the centre of its
// scale x scale block; pixels whose centre the grab does not cover are 0.
// Empty when the window is smaller than the frame.
std::vector<std::uint32_t> frameOf(const Grab& grab, std::int32_t& scale);

// Reads the count from a frame of 320 x 180 pixels (0xRRGGBB).
Reading readFrame(const std::vector<std::uint32_t>& frame, const runtime::BitmapFont& font);

// Finds the first viewable window named `name` on `display` ("" for the
// DISPLAY variable) and grabs it whole, or only the part `choose` picks for
// the window's size (clipped to the window), less any part off the screen;
// false with error set otherwise.
using ChooseArea = Area (*)(std::int32_t windowWidth, std::int32_t windowHeight);
bool grabWindow(const std::string& display, const std::string& name, Grab& grab, std::string& error,
                ChooseArea choose = nullptr);

// The window pixels that hold the readout's cells, at the window's scale.
Area readoutArea(std::int32_t windowWidth, std::int32_t windowHeight);

// Grabs the readout's part of the window and reads it: a small grab, so that
// polling the readout barely loads the X server that vok presents through.
// Where the window goes past the screen's edge it reads the part on screen,
// and fails, saying so, unless every digit and the empty cell left of them
// are on screen (so a cut-off count is never read as a smaller one).
Reading readWindow(const std::string& display, const std::string& name);

}  // namespace vok::readout
