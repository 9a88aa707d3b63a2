#include "host/mac/presentation.h"

#include <algorithm>

#include "host/frame_layout.h"
#include "host/mac/host_state.h"
#include "host/mac/measured_run.h"
#include "platform/mach.h"

namespace vok::host::mac {

float quadVertexArray[8];
float quadTexCoordArray[8];
GLuint frameTexture = 0;

namespace {

constexpr GLsizei kTextureSize = 512;
constexpr float kTexelScale = 0.001953125f;  // 1 / 512

void setUpTexture() {
  glGenTextures(1, &frameTexture);
  glBindTexture(GL_TEXTURE_2D, frameTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTextureSize, kTextureSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
}

}  // namespace

NSOpenGLPixelFormat* choosePixelFormat() {
  NSOpenGLPixelFormatAttribute attributes[] = {NSOpenGLPFAWindow,         NSOpenGLPFAColorSize,   32,
                                               NSOpenGLPFASingleRenderer, NSOpenGLPFAAccelerated, 0};
  NSOpenGLPixelFormat* format = NSOpenGLPixelFormat::alloc()->initWithAttributes(attributes);
  if (!format) {
    attributes[4] = 0;  // without NSOpenGLPFAAccelerated
    format = NSOpenGLPixelFormat::alloc()->initWithAttributes(attributes);
  }
  return format;
}

std::int32_t frameScale(NSRect screenFrame) {
  // Truncating the size first changes no quotient: the scale is whole.
  return std::max(1, wholeScale(static_cast<std::int32_t>(screenFrame.size.width),
                                static_cast<std::int32_t>(screenFrame.size.height)));
}

FrameHost* setUpPresentation(std::int32_t width, std::int32_t height, runtime::Client* client) {
  // layoutFrame fills these in whole view pixels; the float arrays keep them
  // for the pipeline as fractions of the view.
  std::int32_t corners[2][8] = {};
  IntArray vertices{8, corners[0]};
  IntArray texCoords{8, corners[1]};
  FrameHost* host = createFrameHost(width, height, vertices, texCoords, client);
  setUpTexture();
  glEnable(GL_TEXTURE_2D);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  for (int i = 0; i < 8; ++i) {
    float extent = static_cast<float>((i & 1) ? height : width);
    quadVertexArray[i] = static_cast<float>(vertices[i]) / extent;
    quadTexCoordArray[i] = static_cast<float>(texCoords[i]) * kTexelScale;
  }
  glVertexPointer(2, GL_FLOAT, 0, quadVertexArray);
  glTexCoordPointer(2, GL_FLOAT, 0, quadTexCoordArray);
  return host;
}

void presentFrame(const std::int32_t* pixels) {
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kFrameWidth, kFrameHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Thread: the display link's. The CGL lock is held from before the frame step
// until after the swap, so update, render, upload and swap form one unit.
// A fixed-count run also times the frame step and the present (from after the
// step to after the swap) and counts the step's rate windows.
CVReturn onDisplayRefresh(CVDisplayLinkRef, const CVTimeStamp* now, const CVTimeStamp* outputTime, CVOptionFlags,
                          CVOptionFlags*, void* context) {
  auto* glContext = static_cast<NSOpenGLContext*>(context);
  glContext->makeCurrentContext();
  CGLLockContext(glContext->CGLContextObj());
  bool timed = reportingFrames();
  std::uint64_t stepStart = timed ? mach_absolute_time() : 0;
  std::uint64_t nowMs = clockMs();
  IntArray* frame = frameStep(*frameHost, *sharedInput, static_cast<std::int32_t>(static_cast<std::uint32_t>(nowMs)));
  std::uint64_t stepEnd = timed ? mach_absolute_time() : 0;
  if (frame) presentFrame(frame->data);
  glSwapAPPLE();
  glContext->flushBuffer();
  if (timed && now && outputTime) {
    // The frame step restarts its call count at each rate mark.
    std::int32_t rate = frameHost->frameCount == 0 ? runtime::displayRate : 0;
    countRefresh(*now, *outputTime, static_cast<std::int64_t>(stepStart), static_cast<std::int64_t>(stepEnd),
                 static_cast<std::int64_t>(mach_absolute_time()), rate);
  }
  CGLUnlockContext(glContext->CGLContextObj());
  return kCVReturnSuccess;
}

}  // namespace vok::host::mac
