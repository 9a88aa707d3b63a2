// The tools around vok on a virtual X server: the readout reader's messages
// and tools/record's animation, read back by giflib and ImageMagick.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/e2e/harness.h"
#include "tools/readout/readout.h"

namespace vok::e2e {
namespace {

const std::string kProgram = VOK_PROGRAM;
const std::string kReadout = VOK_READOUT;
const std::string kRecord = VOK_RECORD;

// Waits (generously) until the readout tool reads vok's window; its last output.
bool readable(const std::string& display, std::string& out) {
  for (int i = 0; i < 300; ++i) {
    if (run(display, {kReadout, "--display", display}, &out) == 0) return true;
    sleepMs(100);
  }
  return false;
}

TEST(ReadoutTool, SaysWhyItCannotRead) {
  {
    Program noDisplay(kReadout, "");
    ASSERT_EQ(noDisplay.waitForExit(30000), 1);
    EXPECT_EQ(noDisplay.standardError(),
              "readout: no display to read: DISPLAY is not set and no --display :N was given\n");
  }
  // Local displays are numbered from 0 up; none of this machine's reaches here.
  const std::string unused = ":65321";
  Program probe(kReadout, unused);
  ASSERT_EQ(probe.waitForExit(30000), 1);
  EXPECT_EQ(probe.standardError(), "readout: no X server answers on the display " + unused + "\n");
}

// On a screen smaller than the frame the window goes past its edge and the
// readout's last cells are off screen: the tool says so, never a count.
TEST(ReadoutTool, ReadoutPastTheScreensEdgeIsNamedNotMisread) {
  VirtualDisplay screen(300, 150);
  ASSERT_TRUE(screen.ok());
  Program vok(kProgram, screen.name());
  readout::Grab grab;
  std::string error;
  bool up = false;
  for (int i = 0; i < 300 && !up; ++i) {
    up = readout::grabWindow(screen.name(), "vok", grab, error);
    if (!up) sleepMs(100);
  }
  ASSERT_TRUE(up) << error << vok.standardError();
  EXPECT_FALSE(grab.offScreen.empty());
  readout::Reading reading = readout::readWindow(screen.name(), "vok");
  EXPECT_FALSE(reading.ok) << reading.count;
  EXPECT_TRUE(std::regex_search(reading.error, std::regex("^the readout is partly off the screen \\(the window's "
                                                          "\\d+ x \\d+ at -?\\d+, -?\\d+ goes past the 300 x 150 "
                                                          "screen\\)$")))
      << reading.error;
}

struct Decoded {
  int width = 0, height = 0, frames = 0;
  bool loops = false;
  std::vector<std::uint32_t> first;  // 0xRRGGBB
};

Decoded decodeWithGiflib(const std::string& path) {
  Decoded d;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) return d;
  if (DGifSlurp(gif) == GIF_OK) {
    d.width = gif->SWidth;
    d.height = gif->SHeight;
    d.frames = gif->ImageCount;
    // giflib files the blocks before the first image under that image.
    const SavedImage* first = d.frames > 0 ? &gif->SavedImages[0] : nullptr;
    for (int b = 0; first && b < first->ExtensionBlockCount; ++b) {
      const ExtensionBlock& e = first->ExtensionBlocks[b];
      if (e.Function == APPLICATION_EXT_FUNC_CODE && e.ByteCount == 11 &&
          !std::memcmp(e.Bytes, "NETSCAPE2.0", 11)) {
        d.loops = true;
      }
    }
    const ColorMapObject* map = gif->SColorMap;
    if (d.frames > 0 && map) {
      const SavedImage& image = gif->SavedImages[0];
      for (int i = 0; i < image.ImageDesc.Width * image.ImageDesc.Height; ++i) {
        const GifColorType& c = map->Colors[image.RasterBits[i]];
        d.first.push_back(static_cast<std::uint32_t>(c.Red) << 16 | c.Green << 8 | c.Blue);
      }
    }
  }
  DGifCloseFile(gif, &error);
  return d;
}

TEST(RecordTool, WritesALoopingGifOfTheFramesItGrabbed) {
  VirtualDisplay screen(960, 540);
  ASSERT_TRUE(screen.ok());
  Program vok(kProgram, screen.name());
  std::string out;
  ASSERT_TRUE(readable(screen.name(), out)) << out << vok.standardError();
  const std::string gif = vok.directory() + "/vok.gif";
  const std::string still = vok.directory() + "/vok.ppm";
  ASSERT_EQ(run(screen.name(), {kRecord, "--display", screen.name(), "--gif", gif, "--still", still, "--frames",
                                "5", "--interval-ms", "50"},
                &out),
            0);
  EXPECT_EQ(out, "5\n");

  Decoded d = decodeWithGiflib(gif);
  EXPECT_EQ(d.width, 320);
  EXPECT_EQ(d.height, 180);
  EXPECT_EQ(d.frames, 5);
  EXPECT_TRUE(d.loops);
  // The frame's readout reads back from the file: the colours came through whole.
  std::string error;
  const runtime::BitmapFont* font = readout::readoutFont(error);
  ASSERT_NE(font, nullptr) << error;
  readout::Reading reading = readout::readFrame(d.first, *font);
  EXPECT_TRUE(reading.ok) << reading.error;
  EXPECT_GE(reading.count, 1024);

  ASSERT_EQ(run("", {"identify", "-format", "%m %wx%h\\n", gif}, &out), 0);
  EXPECT_EQ(out, "GIF 320x180\nGIF 320x180\nGIF 320x180\nGIF 320x180\nGIF 320x180\n");
  std::ifstream ppm(still, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, top = 0;
  ppm >> magic >> width >> height >> top;
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(width % 320, 0);
  EXPECT_EQ(width / 320, height / 180) << width << " x " << height;
  EXPECT_EQ(top, 255);
}

}  // namespace
}  // namespace vok::e2e
