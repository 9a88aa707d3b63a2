// The records behind CGLContextObj and CGLPixelFormatObj, shared by the
// OpenGL and display-link pieces of the platform (not a framework interface),
// and the context current on each thread.
//
// Threads: a context is current on one thread at a time; the current one is
// per thread. Nothing here fails.
#pragma once

#include <SDL.h>

#include <mutex>

namespace vok::platform {
struct SoftwareGlContext;
}

struct _CGLPixelFormatObject {
  int colorSize = 24;
  bool accelerated = false;
};

struct _CGLContextObject {
  std::mutex lock;  // CGLLockContext
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  // The software presenter serving the context instead of the system's GL.
  vok::platform::SoftwareGlContext* software = nullptr;
  // Whether glSwapAPPLE swapped since the last flushBuffer; only the thread
  // that has the context current touches it.
  bool swapped = false;
  // Swap interval 1 accepted on a hardware renderer: the swap waits for vsync.
  bool swapWaitsForRefresh = false;
};

namespace vok::platform {

// The context current on the calling thread, or nullptr.
_CGLContextObject* currentContext();
// Records context as the calling thread's (its GL is made current by the caller).
void setCurrentContext(_CGLContextObject* context);
// Releases the context from the calling thread if it is current there.
void releaseIfCurrent(_CGLContextObject* context);

}  // namespace vok::platform
