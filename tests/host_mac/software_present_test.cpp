// The software present without a display: the upscale kernels against the
// portable one, the host's own set-up and present drawn into a memory surface
// against the frame's layout, refused calls, and the choice of present.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "host/mac/presentation.h"
#include "platform/present/present_choice.h"
#include "platform/present/software_gl.h"
#include "platform/present/upscale.h"
#include "platform/process/log_writer.h"

namespace vok::platform {
namespace {

// The seed fixes the numbers, so a failing case repeats exactly. All 32 bits are random, the top
// byte included.
std::vector<std::uint32_t> noise(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint32_t> v(n);
  for (auto& p : v) p = random();
  return v;
}

// The portable kernel writes the expected row, and the last loop checks that row against the
// source pixels, so a mistake shared by two kernels is still caught.
TEST(Upscale, EveryKernelMatchesThePortableOne) {
  constexpr std::uint32_t kSentinel = 0xDEADBEEF;
  const int scales[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 16};
  // The widths lie on both sides of 4, 8 and 16 pixels, where whole vectors end and a remainder
  // begins: SSE2 holds four 32-bit pixels and AVX2 eight.
  const int widths[] = {1, 2, 3, 5, 7, 8, 9, 15, 17, 320, 321};
  for (UpscaleKernel kernel : {UpscaleKernel::sse2, UpscaleKernel::avx2}) {
    // A kernel this CPU cannot run is skipped. Where neither runs, the test passes without
    // comparing anything.
    if (!upscaleKernelRuns(kernel)) continue;
    for (int scale : scales) {
      for (int width : widths) {
        std::vector<std::uint32_t> src = noise(static_cast<std::size_t>(width), static_cast<unsigned>(width * scale));
        std::size_t n = static_cast<std::size_t>(width * scale);
        // Sixteen sentinels follow each row. For width 3 at scale 2 the row is entries 0 to 5, so
        // a kernel that rounds up to a whole vector and writes entry 6 differs from the expected
        // row.
        std::vector<std::uint32_t> want(n + 16, kSentinel), got(n + 16, kSentinel);
        replicateRowWith(UpscaleKernel::portable, src.data(), width, scale, want.data());
        replicateRowWith(kernel, src.data(), width, scale, got.data());
        EXPECT_EQ(got, want) << upscaleKernelName(kernel) << " scale " << scale << " width " << width;
        // At scale 3 entries 0, 1 and 2 come from source pixel 0 and entry 3 from pixel 1.
        for (std::size_t i = 0; i < n; ++i) {
          ASSERT_EQ(want[i], src[i / static_cast<std::size_t>(scale)]) << "scale " << scale << " at " << i;
        }
      }
    }
  }
}

TEST(Upscale, EachPixelBecomesABlock) {
  // Both strides are wider than their rows, 9 against 7 and 25 against 7 * 3 = 21, so mixing up a
  // width and a stride shows. Columns 21 to 24 of the destination must stay 0.
  const int width = 7, height = 3, scale = 3, srcStride = 9, dstStride = 25;
  std::vector<std::uint32_t> src = noise(srcStride * height, 1);
  std::vector<std::uint32_t> dst(static_cast<std::size_t>(dstStride * height * scale), 0);
  upscale(src.data(), srcStride, width, height, scale, dst.data(), dstStride);
  for (int y = 0; y < height * scale; ++y) {
    for (int x = 0; x < dstStride; ++x) {
      // The last drawn pixel of the last row, (20, 8), comes from source column 6 of row 2, which
      // is index 2 * 9 + 6 = 24.
      std::uint32_t want = x < width * scale ? src[static_cast<std::size_t>(y / scale * srcStride + x / scale)] : 0;
      ASSERT_EQ(dst[static_cast<std::size_t>(y * dstStride + x)], want) << x << "," << y;
    }
  }
}

// Two buffers in memory; present() keeps a copy of what it shows.
class MemorySurface : public WindowSurface {
 public:
  MemorySurface(int width, int height) {
    width_ = width;
    height_ = height;
    stride_ = width + 3;  // rows wider than the window, as an XImage's may be
    // The fill is neither the clear colour nor blank, so a pixel that is never drawn shows up as
    // wrong.
    for (auto& b : buffers_) b.assign(static_cast<std::size_t>(stride_ * height), 0x5A5A5A5A);
  }
  // The address changes with each present(), so a caller must ask for it again before drawing the
  // next frame.
  std::uint32_t* backBuffer() override { return buffers_[back_].data(); }
  // The buffers swap roles after the copy. The next back buffer therefore holds older contents,
  // not the frame just shown.
  void present() override {
    shown = buffers_[back_];
    back_ ^= 1;
    ++presents;
  }
  const char* kind() const override { return "memory"; }
  // Valid only after the first present(), since shown is empty until then.
  std::uint32_t at(int x, int y) const { return shown[static_cast<std::size_t>(y * stride_ + x)]; }
  std::vector<std::uint32_t> shown;
  int presents = 0;

 private:
  std::vector<std::uint32_t> buffers_[2];
  int back_ = 0;
};

// A frame whose every pixel differs from its neighbours, with a top byte that
// must not show.
std::vector<std::int32_t> testFrame() {
  std::vector<std::int32_t> frame(57600);
  for (int i = 0; i < 57600; ++i) {
    // The multiplier is odd, so the low 24 bits differ for every index here. All 57600 visible
    // colours are distinct, and a pixel taken from the wrong place cannot match by chance.
    auto p = static_cast<std::uint32_t>(i) * 2654435761u;
    frame[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(p | 0x80000000u);
  }
  return frame;
}

// The frame pixel (R in bits 0-7) in the surface layout (R in bits 16-23).
std::uint32_t shownAs(std::int32_t pixel) {
  auto p = static_cast<std::uint32_t>(pixel);
  // 0x80112233 becomes 0x00332211: the low byte moves up, the middle one stays, the third moves
  // down, and the top byte is dropped.
  return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
}

// The surface pointer does not own anything, because the surface was handed over to the context.
// Read from it before destroying the context.
struct Drawn {
  MemorySurface* surface;
  SoftwareGlContext* context;
};

// Runs the host's whole sequence once: context, set-up, one frame, one swap. The context has to be
// current before the set-up, as GL calls act on the current context. It is still current on
// return, so a test can go on drawing, and the caller must destroy it.
Drawn presentOnce(int width, int height, const std::vector<std::int32_t>& frame) {
  auto owned = std::make_unique<MemorySurface>(width, height);
  MemorySurface* surface = owned.get();
  SoftwareGlContext* context = createSoftwareGl(std::move(owned));
  makeSoftwareGlCurrent(context);
  host::mac::setUpPresentation(width, height, nullptr);
  host::mac::presentFrame(frame.data());
  swapSoftwareGl(context);
  return {surface, context};
}

TEST(SoftwarePresent, ShowsTheFrameAtTheLayoutsScaleStraightOrTurned) {
  struct Case {
    int width, height;
    // The scale is the largest whole one that fits, and the offsets centre the picture. A 700 x
    // 400 window takes scale 2, leaving (700 - 640) / 2 = 30 columns and (400 - 360) / 2 = 20 rows
    // on each side.
    int scale, offsetX, offsetY;
    bool portrait;
  } cases[] = {
      {1920, 1080, 6, 0, 0, false}, {1280, 720, 4, 0, 0, false}, {700, 400, 2, 30, 20, false},
      {1080, 1920, 6, 0, 0, true},  {600, 1000, 3, 30, 20, true}, {962, 542, 3, 1, 1, false},
  };
  const std::vector<std::int32_t> frame = testFrame();
  for (const Case& c : cases) {
    Drawn drawn = presentOnce(c.width, c.height, frame);
    const int quadW = (c.portrait ? 180 : 320) * c.scale, quadH = (c.portrait ? 320 : 180) * c.scale;
    int wrong = 0;
    for (int y = 0; y < c.height && wrong < 5; ++y) {
      for (int x = 0; x < c.width && wrong < 5; ++x) {
        int qx = x - c.offsetX, qy = y - c.offsetY;
        std::uint32_t want = 0;  // the clear colour
        if (qx >= 0 && qy >= 0 && qx < quadW && qy < quadH) {
          // In a portrait window the frame is turned a quarter counter-clockwise. The picture's
          // top left pixel is frame pixel (319, 0), and its bottom right one is (0, 179).
          int fx = c.portrait ? 319 - qy / c.scale : qx / c.scale;
          int fy = c.portrait ? qx / c.scale : qy / c.scale;
          want = shownAs(frame[static_cast<std::size_t>(fy * 320 + fx)]);
        }
        std::uint32_t got = drawn.surface->at(x, y);
        if (got != want) {
          ++wrong;
          ADD_FAILURE() << c.width << "x" << c.height << " at " << x << "," << y << ": got " << std::hex << got
                        << " want " << want;
        }
      }
    }
    destroySoftwareGl(drawn.context);
  }
}

TEST(SoftwarePresent, ASwapWithNothingDrawnKeepsTheWindowsFrame) {
  const std::vector<std::int32_t> frame = testFrame();
  Drawn drawn = presentOnce(640, 360, frame);
  // Nothing was drawn since the last swap. A present here would flip to the other buffer and
  // replace the frame with stale contents, so the count must stay at 1.
  swapSoftwareGl(drawn.context);
  EXPECT_EQ(drawn.surface->presents, 1);
  destroySoftwareGl(drawn.context);
}

TEST(SoftwarePresent, RefusesOtherCallsWithOneLineEachAndStillShowsTheFrame) {
  struct Case {
    const char* what;
    void (*call)();
  } cases[] = {
      {"glEnable(0x0BE2)", [] { glEnable(GL_BLEND); }},
      {"glTexParameteri(0x2800, 0x2601)", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR); }},
      {"glDrawArrays(0x0004, 3 vertices)", [] { glDrawArrays(GL_TRIANGLES, 0, 3); }},
      {"glTexSubImage2D(0x0DE1, level 0, 0x80E1, 0x1401)",
       [] {
         static std::uint32_t pixel = 0;
         glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &pixel);
       }},
      {"glVertexPointer(3, 0x1406)", [] { glVertexPointer(3, GL_FLOAT, 0, nullptr); }},
      {"glEnableClientState(0x8076)", [] { glEnableClientState(GL_COLOR_ARRAY); }},
  };
  const std::vector<std::int32_t> frame = testFrame();
  for (const Case& c : cases) {
    Drawn drawn = presentOnce(640, 360, frame);
    // Capturing starts after the first frame, so lines logged during set-up are not counted.
    testing::internal::CaptureStderr();
    // The same call is made twice, yet one line is expected: a repeated refusal is not logged
    // again.
    c.call();
    c.call();
    host::mac::presentFrame(frame.data());
    swapSoftwareGl(drawn.context);
    // The lines reach stderr through the log writer, so it must catch up before the capture ends,
    // or the count could come out short.
    EXPECT_TRUE(drainLog(20000)) << "the log writer did not catch up";
    std::string log = testing::internal::GetCapturedStderr();
    std::size_t lines = std::count(log.begin(), log.end(), '\n');
    EXPECT_EQ(lines, 1u) << c.what << ": " << log;
    EXPECT_NE(log.find("software present: " + std::string(c.what) + " is not supported"), std::string::npos)
        << c.what << ": " << log;
    // At scale 2 window pixel (639, 359) is frame pixel (319, 179), index 179 * 320 + 319 = 57599.
    // It is right only if the refused calls left the drawing state alone.
    EXPECT_EQ(drawn.surface->at(639, 359), shownAs(frame[57599])) << c.what;
    destroySoftwareGl(drawn.context);
  }
}

// Quads the host does not draw: clipped or stretched ones are sampled pixel by
// pixel; wild ones are refused or clipped, never a crash.
TEST(SoftwarePresent, OtherQuadsAreSampledOrRefused) {
  struct Case {
    const char* what;
    // Four x, y pairs: top left, top right, bottom left, bottom right. The window spans -1 to 1 on
    // both axes, with y upward. A quad from -1 to 3 is 1280 pixels wide here, four to a frame
    // pixel, so window column 639 shows frame column 159.
    float vertices[8];
    int x, y;        // a window pixel to check (640 x 360 window)
    int fx, fy;      // the frame pixel it must show, or -1: the clear colour
  } cases[] = {
      {"twice the window's width, clipped", {-1, 1, 3, 1, -1, -1, 3, -1}, 639, 359, 159, 179},
      {"one and a half times the frame", {-1, 1, 0.5f, 1, -1, -1, 0.5f, -1}, 479, 0, 319, 0},
      {"far outside: the window is its middle", {-1e30f, 1e30f, 1e30f, 1e30f, -1e30f, -1e30f, 1e30f, -1e30f}, 0, 0, 160, 90},
      {"not numbers", {NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN}, 10, 10, -1, -1},
      {"not a rectangle", {-1, 1, 1, 1, 1, -1, -1, -1}, 10, 10, -1, -1},
  };
  const std::vector<std::int32_t> frame = testFrame();
  for (const Case& c : cases) {
    Drawn drawn = presentOnce(640, 360, frame);
    testing::internal::CaptureStderr();
    // GL keeps the address of a client array and reads it when drawing, so the vertices must
    // outlive the draw.
    glVertexPointer(2, GL_FLOAT, 0, c.vertices);
    host::mac::presentFrame(frame.data());
    swapSoftwareGl(drawn.context);
    testing::internal::GetCapturedStderr();
    // For a refused quad the window must show the clear colour, not the good frame presented just
    // before.
    std::uint32_t want = c.fx < 0 ? 0 : shownAs(frame[static_cast<std::size_t>(c.fy * 320 + c.fx)]);
    EXPECT_EQ(drawn.surface->at(c.x, c.y), want) << c.what;
    // Puts the host's own array back, so that no pointer to this test's local table is left in
    // use.
    glVertexPointer(2, GL_FLOAT, 0, host::mac::quadVertexArray);
    destroySoftwareGl(drawn.context);
  }
}

TEST(PresentChoice, ForcedOrChosenByTheRenderer) {
  struct Case {
    PresentRequest request;
    PresentPath withHardware, withoutHardware;
  } cases[] = {
      {PresentRequest::automatic, PresentPath::gl, PresentPath::software},
      {PresentRequest::gl, PresentPath::gl, PresentPath::gl},
      {PresentRequest::software, PresentPath::software, PresentPath::software},
  };
  // Only the automatic request depends on whether there is a hardware renderer. A forced one gives
  // the same path both ways.
  for (const Case& c : cases) {
    EXPECT_EQ(choosePresent(c.request, true), c.withHardware) << static_cast<int>(c.request);
    EXPECT_EQ(choosePresent(c.request, false), c.withoutHardware) << static_cast<int>(c.request);
  }
}

}  // namespace
}  // namespace vok::platform
