// The software presenter: the GL context the platform gives a pixel format
// without NSOpenGLPFAAccelerated where only a software renderer exists. It
// serves exactly the OpenGL 1.x calls the host makes, through the dispatch
// table softwareGl() (gl_dispatch.h), on a window surface (x_surface.h):
//
//   textures: glGenTextures, glBindTexture, glTexParameteri (nearest filters;
//     repeat or clamp wrapping), glPixelStorei (unpack alignment),
//     glTexImage2D / glTexSubImage2D (level 0, GL_RGBA, GL_UNSIGNED_BYTE);
//   state: glEnable(GL_TEXTURE_2D), glEnableClientState of the vertex and
//     texture-coordinate arrays, glViewport, glMatrixMode + glLoadIdentity
//     (the matrices stay identity), glVertexPointer / glTexCoordPointer
//     (2 floats a vertex);
//   drawing: glClearColor + glClear(GL_COLOR_BUFFER_BIT) over the window, and
//     glDrawArrays(GL_TRIANGLE_STRIP) of 4 vertices forming an axis-aligned
//     rectangle: the textured quad, sampled nearest.
//
// A quad whose texture region maps to the window by a whole-number scale,
// straight or a quarter turn (portrait), is drawn by the SIMD upscale
// (upscale.h); any other rectangle by sampling each pixel. The pixels equal
// what a GL rasterizer draws for these calls. swapSoftwareGl shows the frame.
//
// Failure: any other call or argument is refused visibly: one log line per
// kind of call, the first time (NSLog), and the call is otherwise ignored, so
// the frame is still shown where it can be (a quad that cannot be drawn is
// left out; the clear still happens). Nothing here ends the process.
// Threads: a context is current on one thread at a time (the calling thread's
// dispatch follows it); contexts are used by one thread at a time.
#pragma once

#include <memory>

#include "platform/present/gl_dispatch.h"
#include "platform/present/x_surface.h"

namespace vok::platform {

struct SoftwareGlContext;

SoftwareGlContext* createSoftwareGl(std::unique_ptr<WindowSurface> surface);
void destroySoftwareGl(SoftwareGlContext* context);
// Makes the context (or none) current on the calling thread and selects its
// dispatch there.
void makeSoftwareGlCurrent(SoftwareGlContext* context);
SoftwareGlContext* currentSoftwareGl();
// Shows what was drawn since the last swap; the next frame starts from the
// other buffer, whose contents are undefined until cleared.
void swapSoftwareGl(SoftwareGlContext* context);
const WindowSurface& softwareGlSurface(const SoftwareGlContext* context);
const GlDispatch& softwareGl();

}  // namespace vok::platform
