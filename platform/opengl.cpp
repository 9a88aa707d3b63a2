// NSOpenGLPixelFormat, NSOpenGLContext, NSOpenGLView and CGL (contracts in
// opengl.h).
#include "platform/opengl.h"

#include <cstdio>
#include <cstdlib>

#include "platform/cgl_context.h"
#include "platform/sdl_session.h"

namespace {

thread_local _CGLContextObject* current = nullptr;

void swapNow(_CGLContextObject* context) {
  if (context && context->window) SDL_GL_SwapWindow(context->window);
}

[[noreturn]] void failContext(const char* what) {
  std::fprintf(stderr, "%s: cannot create %s: %s\n", vok::platform::programName(), what, SDL_GetError());
  std::exit(1);
}

}  // namespace

_CGLContextObject* vok::platform::currentContext() { return current; }

void vok::platform::releaseIfCurrent(_CGLContextObject* context) {
  if (context && current == context) {
    SDL_GL_MakeCurrent(context->window, nullptr);
    current = nullptr;
    vok::platform::useGl(nullptr);
  }
}

CGLError CGLLockContext(CGLContextObj context) {
  if (context) context->lock.lock();
  return kCGLNoError;
}

CGLError CGLUnlockContext(CGLContextObj context) {
  if (context) context->lock.unlock();
  return kCGLNoError;
}

void glSwapAPPLE() {
  if (!current) return;
  swapNow(current);
  current->swapped = true;
}

// ---- NSOpenGLPixelFormat

NSOpenGLPixelFormat* NSOpenGLPixelFormat::alloc() { return new NSOpenGLPixelFormat; }

NSOpenGLPixelFormat* NSOpenGLPixelFormat::initWithAttributes(const NSOpenGLPixelFormatAttribute* attributes) {
  auto* format = new _CGLPixelFormatObject;
  for (const NSOpenGLPixelFormatAttribute* a = attributes; a && *a; ++a) {
    if (*a == NSOpenGLPFAColorSize && a[1]) format->colorSize = static_cast<int>(*++a);
    else if (*a == NSOpenGLPFAAccelerated) format->accelerated = true;
  }
  if (!vok::platform::displayConnected() ||
      (format->accelerated && vok::platform::softwareRendererOnly())) {
    delete format;
    release();
    return nil;
  }
  format_ = format;
  return this;
}

void NSOpenGLPixelFormat::dealloc() {
  delete format_;
  NSObject::dealloc();
}

// ---- NSOpenGLContext

NSOpenGLContext* NSOpenGLContext::wrap(_CGLContextObject* context) {
  auto* wrapper = new NSOpenGLContext;
  wrapper->context_ = context;
  return wrapper;
}

void NSOpenGLContext::makeCurrentContext() {
  if (!context_ || current == context_) return;
  SDL_GL_MakeCurrent(context_->window, context_->gl);
  current = context_;
  vok::platform::useGl(&vok::platform::systemGl());
}

void NSOpenGLContext::flushBuffer() {
  if (!context_) return;
  if (!context_->swapped) swapNow(context_);
  context_->swapped = false;
}

void NSOpenGLContext::setValues(const std::int32_t* values, NSOpenGLContextParameter parameter) {
  if (!context_ || !values || parameter != NSOpenGLCPSwapInterval) return;
  bool accepted = SDL_GL_SetSwapInterval(values[0]) == 0;
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  context_->swapWaitsForRefresh = accepted && values[0] > 0 && !vok::platform::isSoftwareRendererName(renderer);
}

// ---- NSOpenGLView

NSOpenGLView* NSOpenGLView::alloc() { return new NSOpenGLView; }

NSOpenGLView* NSOpenGLView::initWithFrame(NSRect frame, NSOpenGLPixelFormat* format) {
  NSView::initWithFrame(frame);
  const _CGLPixelFormatObject* pf = format ? format->CGLPixelFormatObj() : nullptr;
  int channel = (pf && pf->colorSize >= 24) ? 8 : 5;
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channel);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  auto* context = new _CGLContextObject;
  context->window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                     static_cast<int>(frame.size.width), static_cast<int>(frame.size.height),
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!context->window) failContext("the window");
  context->gl = SDL_GL_CreateContext(context->window);
  if (!context->gl) failContext("an OpenGL context");
  current = context;  // SDL_GL_CreateContext made it current on this thread
  vok::platform::useGl(&vok::platform::systemGl());
  context_ = NSOpenGLContext::wrap(context);
  return this;
}

void* NSOpenGLView::platformWindow() const {
  return context_ ? context_->CGLContextObj()->window : nullptr;
}
