// Stands in for the OpenGL side of AppKit and for CGL: pixel formats, the GL
// view and its context, context locking and glSwapAPPLE, over SDL's GL
// contexts and the system OpenGL (Mesa). Brings the host's GL 1.x calls,
// routed through the platform's dispatch (system_gl.h); making a context
// current also selects its dispatch on that thread.
//
// NSOpenGLPixelFormat honours NSOpenGLPFAAccelerated: where only a software
// renderer exists (llvmpipe, softpipe, swrast) such a format is refused (nil),
// as on a Mac without a GPU. The probe that finds out runs once per process,
// in a process of its own (present/renderer_probe.h); a forced software present
// runs none.
// The view's context then comes from present_choice.h: where only a software
// renderer exists (or VOK_PRESENT=software), the platform's software
// presenter (software_gl.h) serves it on the window's X surface instead of
// Mesa; otherwise (or VOK_PRESENT=gl) the system's OpenGL does. The view
// logs once which present serves it and why. A forced software present that
// cannot run ends the process with status 1; an unforced one falls back to
// the system's OpenGL. A forced software present also refuses the
// accelerated format, so that the host's fallback format is the one used.
// Before a context of the system's OpenGL is made, the probe's outcome and
// the room left under a memory limit may end the process with one line
// instead (requireSystemGlContext, present/renderer_probe.h).
// NSOpenGLView owns a platform window, created hidden at the view's size, and
// its GL context, which is current on the calling (main) thread from the
// view's creation on so that set-up calls land in it; the display link takes
// it over when it starts (see corevideo.h).
//
// One buffer swap per refresh: glSwapAPPLE swaps the current context's window,
// and the next flushBuffer then only ends the frame; a flushBuffer with no
// glSwapAPPLE before it swaps by itself.
//
// Limits on Linux: the drawable is always double-buffered, because X shows a
// single-buffered window's half-drawn frames, while on the Mac the window
// server only composites finished ones. Only the attributes listed below are
// read; NSOpenGLCPSwapInterval is the only context parameter.
// Threads: a context is used by one thread at a time; CGLLockContext is a
// mutex per context.
#pragma once

#include "platform/present/system_gl.h"

#include <cstdint>

#include "platform/appkit.h"

using NSOpenGLPixelFormatAttribute = std::uint32_t;
constexpr NSOpenGLPixelFormatAttribute NSOpenGLPFADoubleBuffer = 5;
constexpr NSOpenGLPixelFormatAttribute NSOpenGLPFAColorSize = 8;
constexpr NSOpenGLPixelFormatAttribute NSOpenGLPFASingleRenderer = 71;
constexpr NSOpenGLPixelFormatAttribute NSOpenGLPFAAccelerated = 73;
constexpr NSOpenGLPixelFormatAttribute NSOpenGLPFAWindow = 80;

using NSOpenGLContextParameter = NSInteger;
constexpr NSOpenGLContextParameter NSOpenGLCPSwapInterval = 222;

struct _CGLContextObject;
struct _CGLPixelFormatObject;
using CGLContextObj = _CGLContextObject*;
using CGLPixelFormatObj = _CGLPixelFormatObject*;
using CGLError = int;
constexpr CGLError kCGLNoError = 0;

CGLError CGLLockContext(CGLContextObj context);
CGLError CGLUnlockContext(CGLContextObj context);
// Swaps the buffers of the calling thread's current context.
void glSwapAPPLE();

class NSOpenGLPixelFormat : public NSObject {
 public:
  static NSOpenGLPixelFormat* alloc();
  // attributes: a 0-terminated list; attributes with a value (ColorSize) take
  // the next entry. nil, with the receiver released, when it cannot be met.
  NSOpenGLPixelFormat* initWithAttributes(const NSOpenGLPixelFormatAttribute* attributes);
  _CGLPixelFormatObject* CGLPixelFormatObj() const { return format_; }

 protected:
  void dealloc() override;

 private:
  _CGLPixelFormatObject* format_ = nullptr;
};

class NSOpenGLContext : public NSObject {
 public:
  _CGLContextObject* CGLContextObj() const { return context_; }
  void makeCurrentContext();
  void flushBuffer();
  void setValues(const std::int32_t* values, NSOpenGLContextParameter parameter);
  // The context of the view's platform window (internal to the platform).
  static NSOpenGLContext* wrap(_CGLContextObject* context);

 private:
  _CGLContextObject* context_ = nullptr;
};

class NSOpenGLView : public NSView {
 public:
  static NSOpenGLView* alloc();
  NSOpenGLView* initWithFrame(NSRect frame, NSOpenGLPixelFormat* format);
  NSOpenGLContext* openGLContext() const { return context_; }
  void* platformWindow() const override;

 private:
  NSOpenGLContext* context_ = nil;
};
