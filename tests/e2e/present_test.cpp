// The software present against the system's OpenGL: the same frame through
// the host's set-up and present on each path, read back from a virtual X
// server of the screen's size, must match pixel for pixel, and both must be
// the frame at the screen's whole scale.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "tests/e2e/harness.h"

namespace vok::e2e {
namespace {

struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};

bool readPicture(const std::string& path, Picture& picture) {
  std::ifstream in(path, std::ios::binary);
  std::uint32_t size[2];
  if (!in.read(reinterpret_cast<char*>(size), sizeof size)) return false;
  picture.width = size[0];
  picture.height = size[1];
  picture.pixels.resize(static_cast<std::size_t>(size[0]) * size[1]);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(picture.pixels.data()),
                                   static_cast<std::streamsize>(picture.pixels.size() * 4)));
}

// Runs the probe on one path; the window's pixels.
bool probe(const std::string& display, const std::string& path, Picture& picture) {
  std::string file = "/tmp/vok-present-" + std::to_string(getpid()) + "-" + path;
  std::string out;
  int status = run(display, {VOK_PRESENT_PROBE, path, file}, &out);
  bool read = status == 0 && readPicture(file, picture);
  std::remove(file.c_str());
  EXPECT_EQ(status, 0) << path;
  EXPECT_EQ(out, path + "\n") << "the path that served the context";
  return read && out == path + "\n";
}

// What the probe's fixed frame must look like in a window of the screen's
// size: each frame pixel a scale x scale block (0x00RRGGBB), the frame
// centred, black around it; on a portrait screen the frame's top row runs
// down the left edge.
std::uint32_t expectedPixel(int width, int height, int x, int y) {
  const bool portrait = width < height;
  const int fw = portrait ? 180 : 320, fh = portrait ? 320 : 180;
  const int scale = std::min(width / fw, height / fh);
  const int qx = x - (width - fw * scale) / 2, qy = y - (height - fh * scale) / 2;
  if (qx < 0 || qy < 0 || qx >= fw * scale || qy >= fh * scale) return 0;
  const int column = portrait ? 319 - qy / scale : qx / scale;
  const int row = portrait ? qx / scale : qy / scale;
  const std::uint32_t p = static_cast<std::uint32_t>(row * 320 + column) * 2654435761u;  // the probe's frame
  return (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
}

std::size_t pixelsOtherThanExpected(const Picture& picture) {
  std::size_t differ = 0;
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      differ += picture.pixels[y * picture.width + x] != expectedPixel(static_cast<int>(picture.width),
                                                                       static_cast<int>(picture.height),
                                                                       static_cast<int>(x), static_cast<int>(y));
    }
  }
  return differ;
}

TEST(SoftwarePresent, WindowPixelsEqualTheOpenGLPresentsOnEachScreen) {
  struct Screen {
    int width, height;
  } screens[] = {{1920, 1080}, {1280, 720}, {1080, 1920}};
  for (const Screen& s : screens) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    VirtualDisplay display(s.width, s.height);
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    Picture gl;
    if (!probe(display.name(), "gl", gl)) continue;
    ASSERT_EQ(gl.width, static_cast<std::uint32_t>(s.width));
    ASSERT_EQ(gl.height, static_cast<std::uint32_t>(s.height));
    EXPECT_EQ(pixelsOtherThanExpected(gl), 0u) << "the GL present does not show the frame at its scale";
    // The software present through XShm, and through XPutImage as where the
    // server has no XShm.
    for (const char* path : {"software", "putimage"}) {
      Picture software;
      if (!probe(display.name(), path, software)) continue;
      ASSERT_EQ(software.width, gl.width) << path;
      ASSERT_EQ(software.height, gl.height) << path;
      std::size_t differ = 0, first = 0;
      for (std::size_t i = 0; i < gl.pixels.size(); ++i) {
        if (gl.pixels[i] != software.pixels[i] && differ++ == 0) first = i;
      }
      EXPECT_EQ(differ, 0u) << path << ": first at " << first % gl.width << "," << first / gl.width << ": gl "
                            << std::hex << gl.pixels[first] << ", " << path << " " << software.pixels[first];
    }
  }
}

}  // namespace
}  // namespace vok::e2e
