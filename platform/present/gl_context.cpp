// The context current on each thread (contract in gl_context.h).
#include "platform/present/gl_context.h"

#include "platform/present/gl_dispatch.h"
#include "platform/present/software_gl.h"

namespace vok::platform {
namespace {

thread_local _CGLContextObject* current = nullptr;

}  // namespace

_CGLContextObject* currentContext() { return current; }

void setCurrentContext(_CGLContextObject* context) { current = context; }

// Has to run on the thread that holds the context: current is per thread, so a call from another
// thread returns without releasing anything.
void releaseIfCurrent(_CGLContextObject* context) {
  if (!context || current != context) return;
  if (context->software)
    makeSoftwareGlCurrent(nullptr);
  else
    SDL_GL_MakeCurrent(context->window, nullptr);
  current = nullptr;
  // Later GL calls on this thread land in the no-op table.
  useGl(nullptr);
}

}  // namespace vok::platform
