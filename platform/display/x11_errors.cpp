// The X error handlers (contract in x11_errors.h).
#include "platform/display/x11_errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <atomic>
#include <csignal>
#include <initializer_list>

#include "platform/process/failure.h"

namespace vok::platform {
namespace {

// The GLX extension's request code on this server, 0 when unknown; written
// once, from the main thread, before a GLX request can be made.
std::atomic<int> glxRequest{0};

// Decimal digits of value into out (room for 12), no allocation.
const char* decimal(unsigned long value, char* out) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 11);
  int i = 0;
  while (n > 0) out[i++] = digits[--n];
  out[i] = '\0';
  return out;
}

// Called with the connection already broken: nothing but the display's name
// may be read from it.
int onConnectionLost(Display* display) {
  fail(ExitStatus::environment, "lost the connection to the X server at ",
       display ? DisplayString(display) : "the display");
}

int onRequestRefused(Display*, XErrorEvent* error) {
  char code[12], request[12], detail[64];
  decimal(error->error_code, code);
  decimal(error->request_code, request);
  // "(X error C, request R)"
  unsigned long used = 0;
  for (const char* part : {"(X error ", static_cast<const char*>(code), ", request ",
                           static_cast<const char*>(request), ")"}) {
    for (; *part && used < sizeof detail - 1; ++part) detail[used++] = *part;
  }
  detail[used] = '\0';
  if (error->error_code == BadWindow || error->error_code == BadDrawable) {
    fail(ExitStatus::environment, "the window was destroyed ", detail);
  }
  // The OpenGL library talks GLX itself when it could not load its own
  // driver (short of memory, for one); its own lines before this say why.
  int glx = glxRequest.load(std::memory_order_relaxed);
  if (glx != 0 && error->request_code == glx) {
    fail(ExitStatus::environment, "the X server refused the OpenGL library's request ", detail);
  }
  fail(ExitStatus::environment, "the X server refused a request ", detail);
}

}  // namespace

void installX11ErrorHandlers() {
  XSetIOErrorHandler(&onConnectionLost);
  XSetErrorHandler(&onRequestRefused);
  // Xlib writes to the server's socket without MSG_NOSIGNAL: a write after the
  // server has gone raises SIGPIPE, which would end the process with no line.
  // Ignored, the write fails with EPIPE and Xlib calls the handler above.
  // The log's writes already treat EPIPE as the end of standard error.
  std::signal(SIGPIPE, SIG_IGN);
}

void setGlxRequestCode(int code) { glxRequest.store(code, std::memory_order_relaxed); }

}  // namespace vok::platform
