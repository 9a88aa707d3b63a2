// The window's scale on the main screen, and the GL calls of the set-up
// and of each present.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/mac/presentation.h"

namespace vok::host::mac {
namespace {

TEST(FrameScale, LargestWholeMultipleOfTheFrameThatFits) {
  struct Case {
    double width, height;
    std::int32_t want;
  } cases[] = {
      {1920, 1080, 6},
      {1440, 900, 4},   // 900 / 180 = 5, but 1440 / 320 = 4.5
      {2560, 1440, 8},
      {1280, 800, 4},
      {320, 180, 1},
      {639.9, 359.9, 1},
      {300, 100, 1},    // smaller than the frame: still scale 1
      {0, 0, 1},        // no main screen
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frameScale(NSMakeRect(0, 0, c.width, c.height)), c.want) << c.width << " x " << c.height;
  }
}

// The host's GL calls, in order, as the current dispatch table receives them.
namespace recorded {
std::vector<std::string> calls;
void add(std::string call) { calls.push_back(std::move(call)); }
std::string n(long v) { return std::to_string(v); }
void genTextures(GLsizei count, GLuint* names) {
  add("genTextures " + n(count));
  for (GLsizei i = 0; i < count; ++i) names[i] = 7;
}
void bindTexture(GLenum target, GLuint name) { add("bindTexture " + n(target) + " " + n(name)); }
void texParameteri(GLenum, GLenum name, GLint value) { add("texParameteri " + n(name) + " " + n(value)); }
void pixelStorei(GLenum name, GLint value) { add("pixelStorei " + n(name) + " " + n(value)); }
void texImage2D(GLenum, GLint, GLint, GLsizei w, GLsizei h, GLint, GLenum, GLenum, const void* pixels) {
  add("texImage2D " + n(w) + "x" + n(h) + (pixels ? " data" : " empty"));
}
void texSubImage2D(GLenum, GLint, GLint x, GLint y, GLsizei w, GLsizei h, GLenum, GLenum, const void*) {
  add("texSubImage2D " + n(x) + "," + n(y) + " " + n(w) + "x" + n(h));
}
void enable(GLenum capability) { add("enable " + n(capability)); }
void enableClientState(GLenum array) { add("enableClientState " + n(array)); }
void viewport(GLint x, GLint y, GLsizei w, GLsizei h) {
  add("viewport " + n(x) + "," + n(y) + " " + n(w) + "x" + n(h));
}
void matrixMode(GLenum mode) { add("matrixMode " + n(mode)); }
void loadIdentity() { add("loadIdentity"); }
void vertexPointer(GLint size, GLenum type, GLsizei, const void*) { add("vertexPointer " + n(size) + " " + n(type)); }
void texCoordPointer(GLint size, GLenum type, GLsizei, const void*) {
  add("texCoordPointer " + n(size) + " " + n(type));
}
void clearColor(GLfloat, GLfloat, GLfloat, GLfloat) { add("clearColor"); }
void clear(GLbitfield mask) { add("clear " + n(mask)); }
void drawArrays(GLenum mode, GLint first, GLsizei count) {
  add("drawArrays " + n(mode) + " " + n(first) + " " + n(count));
}
constexpr vok::platform::GlDispatch kTable = {genTextures, bindTexture,   texParameteri, pixelStorei,
                                              texImage2D,  texSubImage2D, enable,        enableClientState,
                                              viewport,    matrixMode,    loadIdentity,  vertexPointer,
                                              texCoordPointer, clearColor, clear,       drawArrays};
}  // namespace recorded

TEST(Presentation, SetUpAndPresentGoThroughTheCurrentDispatchInOrder) {
  vok::platform::useGl(&recorded::kTable);
  recorded::calls.clear();
  setUpPresentation(1920, 1080, nullptr);
  std::int32_t pixels[57600] = {};
  presentFrame(pixels);
  vok::platform::useGl(nullptr);
  presentFrame(pixels);  // no context: nothing is recorded
  const std::vector<std::string> want = {
      "genTextures 1", "bindTexture 3553 7",
      "texParameteri 10240 9728", "texParameteri 10241 9728",  // MAG, MIN filters: NEAREST
      "texParameteri 10242 10497", "texParameteri 10243 10497",  // WRAP S, T: REPEAT
      "pixelStorei 3317 1", "texImage2D 512x512 empty",
      "enable 3553", "enableClientState 32884", "enableClientState 32888",
      "viewport 0,0 1920x1080",
      "matrixMode 5889", "loadIdentity", "matrixMode 5888", "loadIdentity",
      "vertexPointer 2 5126", "texCoordPointer 2 5126",
      "clearColor", "clear 16384", "texSubImage2D 0,0 320x180", "drawArrays 5 0 4",
  };
  EXPECT_EQ(recorded::calls, want);
  EXPECT_EQ(frameTexture, 7u);
  const float wantVertices[8] = {-1, 1, 1, 1, -1, -1, 1, -1};
  const float wantTex[8] = {0, 0, 0.625f, 0, 0, 0.3515625f, 0.625f, 0.3515625f};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(quadVertexArray[i], wantVertices[i]) << i;
    EXPECT_EQ(quadTexCoordArray[i], wantTex[i]) << i;
  }
}

}  // namespace
}  // namespace vok::host::mac
