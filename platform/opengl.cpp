// NSOpenGLPixelFormat, NSOpenGLContext, NSOpenGLView and CGL (contracts in
// opengl.h).
#include "platform/opengl.h"

#include <string>

#include "platform/display/session.h"
#include "platform/present/gl_context.h"
#include "platform/present/present_choice.h"
#include "platform/present/renderer_probe.h"
#include "platform/present/software_gl.h"
#include "platform/process/failure.h"

namespace {

using vok::platform::currentContext;
using vok::platform::setCurrentContext;

// The software case is tested first because a software context has a window as well, one created
// without GL, which SDL_GL_SwapWindow could not swap.
void swapNow(_CGLContextObject* context) {
  if (!context) return;
  if (context->software) vok::platform::swapSoftwareGl(context->software);
  else if (context->window) SDL_GL_SwapWindow(context->window);
}

// SDL_GetError returns the latest SDL failure, so call this right after the SDL call that failed,
// before another one can replace the message.
[[noreturn]] void failContext(const char* what) {
  vok::platform::fail(vok::platform::ExitStatus::environment, "cannot create ", what,
                      (std::string(": ") + SDL_GetError()).c_str());
}

[[noreturn]] void failSoftwarePresent(const std::string& why) {
  vok::platform::requireXServer();
  vok::platform::fail(vok::platform::ExitStatus::environment,
                      "the software present was asked for but cannot run: ", why.c_str());
}

// A window without GL and the software presenter on its surface; false, with
// the reason, when the window has no surface to draw into.
bool startSoftwarePresent(_CGLContextObject& context, int width, int height, std::string& why) {
  // The visual preference has to be in place before SDL_CreateWindow picks a visual, and it is
  // dropped straight afterwards so that it does not carry over to windows created later.
  if (!vok::platform::preferTrueColorVisual()) {
    why = "the screen has no 24-bit true colour visual";
    return false;
  }
  context.window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                    SDL_WINDOW_HIDDEN);
  vok::platform::forgetPreferredVisual();
  // A window that cannot be created ends the process even for an unforced request. Only a missing
  // surface or presenter returns false and lets the caller fall back.
  if (!context.window) failContext("the window");
  std::unique_ptr<vok::platform::WindowSurface> surface = vok::platform::openWindowSurface(context.window, why);
  if (surface) context.software = vok::platform::createSoftwareGl(std::move(surface));
  if (context.software) return true;
  // Destroying the window and clearing the pointer leaves the record as it was, so that
  // startSystemGl can put its own GL window into the same context.
  SDL_DestroyWindow(context.window);
  context.window = nullptr;
  return false;
}

// A window with a context of the system's OpenGL, current on this thread.
void startSystemGl(_CGLContextObject& context, const _CGLPixelFormatObject* pf, int width, int height) {
  // A colorSize of 24 asks for 8 bits per channel and 16 asks for 5. Without a pixel format the
  // request is 5, although a format record itself defaults to 24. SDL reads these attributes while
  // creating the window and context, so they are set before both.
  int channel = (pf && pf->colorSize >= 24) ? 8 : 5;
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channel);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  context.window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!context.window) failContext("the window");
  context.gl = SDL_GL_CreateContext(context.window);
  if (!context.gl) failContext("an OpenGL context");
  setCurrentContext(&context);  // SDL_GL_CreateContext made it current on this thread
  // The thread leaves the software presenter before the system table is selected, so that useGl
  // has the last word on where its GL calls go.
  vok::platform::makeSoftwareGlCurrent(nullptr);
  vok::platform::useGl(&vok::platform::systemGl());
}

}  // namespace

// The mutex is not recursive, so a thread that already holds it must not lock again. A null
// context counts as success and locks nothing.
CGLError CGLLockContext(CGLContextObj context) {
  if (context) context->lock.lock();
  return kCGLNoError;
}

// Must be called by the thread that took the lock, as std::mutex demands.
CGLError CGLUnlockContext(CGLContextObj context) {
  if (context) context->lock.unlock();
  return kCGLNoError;
}

void glSwapAPPLE() {
  _CGLContextObject* current = currentContext();
  if (!current) return;
  swapNow(current);
  current->swapped = true;
}

// ---- NSOpenGLPixelFormat

NSOpenGLPixelFormat* NSOpenGLPixelFormat::alloc() { return new NSOpenGLPixelFormat; }

NSOpenGLPixelFormat* NSOpenGLPixelFormat::initWithAttributes(const NSOpenGLPixelFormatAttribute* attributes) {
  auto* format = new _CGLPixelFormatObject;
  for (const NSOpenGLPixelFormatAttribute* a = attributes; a && *a; ++a) {
    // In the list 5, 8, 24, 73, 0 the 8 consumes the 24 as its value and 73 sets accelerated,
    // while 5 is passed over. Stepping past the value keeps it from being read as an attribute.
    // The test of a[1] stops the step from running over the terminator, so 8, 0 leaves colorSize
    // at 24.
    if (*a == NSOpenGLPFAColorSize && a[1]) format->colorSize = static_cast<int>(*++a);
    else if (*a == NSOpenGLPFAAccelerated) format->accelerated = true;
  }
  // A forced software present refuses the accelerated format, so that the
  // host falls back to the one the software presenter serves.
  bool forcedSoftware = vok::platform::platformSettings().present == vok::platform::PresentRequest::software;
  // The order keeps the probe from running needlessly: softwareRendererOnly is reached only with a
  // display, an accelerated format and no forced software present.
  if (!vok::platform::displayConnected() ||
      (format->accelerated && (forcedSoftware || vok::platform::softwareRendererOnly()))) {
    // format_ has not been set yet, so dealloc would not free this record; it is deleted here by
    // hand.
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
  // The current context is recorded per thread, so repeating the call on one thread costs nothing,
  // while the first call on another thread goes through.
  if (!context_ || currentContext() == context_) return;
  setCurrentContext(context_);
  if (context_->software) return vok::platform::makeSoftwareGlCurrent(context_->software);
  vok::platform::makeSoftwareGlCurrent(nullptr);
  // A GL context can be current on one thread only, so the thread that had it must have let go of
  // it first, for instance through releaseIfCurrent.
  SDL_GL_MakeCurrent(context_->window, context_->gl);
  vok::platform::useGl(&vok::platform::systemGl());
}

void NSOpenGLContext::flushBuffer() {
  if (!context_) return;
  // glSwapAPPLE followed by flushBuffer swaps once, and so does flushBuffer alone. The flag is no
  // counter: two glSwapAPPLE calls before one flushBuffer swap twice.
  if (!context_->swapped) swapNow(context_);
  context_->swapped = false;
}

void NSOpenGLContext::setValues(const std::int32_t* values, NSOpenGLContextParameter parameter) {
  if (!context_ || !values || parameter != NSOpenGLCPSwapInterval) return;
  if (context_->software) return;  // the software present never waits for the refresh
  // The swap interval and the renderer string both belong to the thread's current context, so this
  // one must be current when setValues is called.
  bool accepted = SDL_GL_SetSwapInterval(values[0]) == 0;
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // An accepted interval of 1 on a hardware renderer gives true. An interval of 0 or -1, a refused
  // one, or a renderer without a name gives false.
  context_->swapWaitsForRefresh = accepted && values[0] > 0 && !vok::platform::isSoftwareRendererName(renderer);
}

// ---- NSOpenGLView

NSOpenGLView* NSOpenGLView::alloc() { return new NSOpenGLView; }

NSOpenGLView* NSOpenGLView::initWithFrame(NSRect frame, NSOpenGLPixelFormat* format) {
  NSView::initWithFrame(frame);
  const _CGLPixelFormatObject* pf = format ? format->CGLPixelFormatObj() : nullptr;
  auto* context = new _CGLContextObject;
  // Fractions are cut off, not rounded: a width of 640.5 gives a 640 pixel window.
  const int width = static_cast<int>(frame.size.width), height = static_cast<int>(frame.size.height);
  const vok::platform::PresentRequest request = vok::platform::platformSettings().present;
  const bool forced = request != vok::platform::PresentRequest::automatic;
  // A forced present needs no probe: the software one never touches OpenGL.
  bool hardware = !forced && ((pf && pf->accelerated) || !vok::platform::softwareRendererOnly());
  std::string why;
  if (vok::platform::choosePresent(request, hardware) == vok::platform::PresentPath::software) {
    if (startSoftwarePresent(*context, width, height, why)) {
      const char* kind = vok::platform::softwareGlSurface(context->software).kind();
      if (forced)
        NSLog("present: software, %s (asked for)"_ns, kind);
      else
        NSLog("present: software, %s (no hardware renderer: %s)"_ns, kind,
              vok::platform::describeRenderer(vok::platform::rendererProbe()).c_str());
      setCurrentContext(context);
      vok::platform::makeSoftwareGlCurrent(context->software);
      context_ = NSOpenGLContext::wrap(context);
      return this;
    }
    if (forced) failSoftwarePresent(why);
  }
  vok::platform::requireSystemGlContext();
  startSystemGl(*context, pf, width, height);
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // Only a failed startSoftwarePresent writes to why, and a forced one has already ended the
  // process, so text here means an unforced fallback.
  if (!why.empty()) NSLog("present: gl (software present impossible: %s)"_ns, why.c_str());
  else if (forced)
    NSLog("present: gl (asked for; renderer: %s)"_ns, renderer ? renderer : "unknown");
  else NSLog("present: gl (hardware renderer: %s)"_ns, renderer ? renderer : "unknown");
  context_ = NSOpenGLContext::wrap(context);
  return this;
}

void* NSOpenGLView::platformWindow() const {
  // Null until initWithFrame has set context_.
  return context_ ? context_->CGLContextObj()->window : nullptr;
}
