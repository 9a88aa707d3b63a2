// OpenGL presentation of the frame buffer and the display-link callback.
//
// setUpPresentation creates the frame host for a view of width x height
// pixels and sets up a fixed-function pipeline that draws the 320 x 180 frame
// as one textured quad from a 512 x 512 texture with nearest filtering; it
// issues its GL calls in the context current on the calling (main) thread,
// before the display link starts. presentFrame uploads 57600 pixels (row 0 on
// top; each pixel's bytes R, G, B, top byte) and draws the quad.
// onDisplayRefresh runs on the display-link thread, once per refresh: it makes
// the view's context (the callback context) current, holds its CGL lock for
// the whole refresh, runs the frame step, presents, and swaps. Nothing here
// reports failure.
#pragma once

#include <cstdint>

#include "host/frame_host.h"
#include "platform/corevideo.h"

namespace vok::host::mac {

// The quad, in normalized device coordinates and texture coordinates; static
// because the fixed-function pipeline reads them at every draw.
extern float quadVertexArray[8];
extern float quadTexCoordArray[8];
extern GLuint frameTexture;

// The largest whole scale of 320 x 180 that fits a screen of this frame. A
// screen smaller than that (or none: a zero frame) still gets scale 1, so the
// view is never empty and the pointer mapping never divides by zero.
std::int32_t frameScale(NSRect screenFrame);

// The pixel format of the view: double-buffered 32-bit colour on one
// accelerated renderer, else the same without NSOpenGLPFAAccelerated, as on
// a Mac with no GPU. The caller's to release; nil when neither is met.
NSOpenGLPixelFormat* choosePixelFormat();

FrameHost* setUpPresentation(std::int32_t width, std::int32_t height, runtime::Client* client);
void presentFrame(const std::int32_t* pixels);
CVReturn onDisplayRefresh(CVDisplayLinkRef link, const CVTimeStamp* now, const CVTimeStamp* outputTime,
                          CVOptionFlags flagsIn, CVOptionFlags* flagsOut, void* context);

}  // namespace vok::host::mac
