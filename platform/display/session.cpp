// The connection to the display (contract in session.h).
#include "platform/display/session.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/display/x11_errors.h"
#include "platform/process/failure.h"

namespace vok::platform {
namespace {

struct Session {
  bool connected = false;
  std::string name;
  bool glx = false;
};

// Written on the main thread before the connection is made, read-only after.
Session& session() {
  static Session* instance = new Session;
  return *instance;
}

// What the server's set-up said, filled in by whichever thread opened the
// connection; guarded by lock, as the waiting thread may give up on it.
struct SetUp {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  bool opened = false;
  int glxRequest = 0;
};

void readSetUp(const std::string& name, SetUp& into) {
  Display* display = XOpenDisplay(name.c_str());
  int glxRequest = 0, event = 0, error = 0;
  if (display && !XQueryExtension(display, "GLX", &glxRequest, &event, &error)) glxRequest = 0;
  if (display) XCloseDisplay(display);
  std::lock_guard<std::mutex> hold(into.lock);
  into.opened = display != nullptr;
  into.glxRequest = glxRequest;
  into.done = true;
  into.finished.notify_all();
}

// The set-up read on a thread of its own, so that a server that never
// answers costs timeoutMs and not the process; without a thread to spare,
// on this one, with no deadline.
ServerAnswer readSetUpWithin(const std::string& name, int timeoutMs, SetUp& result) {
  auto setUp = std::make_shared<SetUp>();
  try {
    std::thread([setUp, name] { readSetUp(name, *setUp); }).detach();
  } catch (const std::system_error&) {
    readSetUp(name, *setUp);
  }
  std::unique_lock<std::mutex> hold(setUp->lock);
  if (!setUp->finished.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return setUp->done; })) {
    return ServerAnswer::silent;
  }
  result.opened = setUp->opened;
  result.glxRequest = setUp->glxRequest;
  return setUp->opened ? ServerAnswer::answered : ServerAnswer::none;
}

std::string causeFor(ServerAnswer answer, const std::string& name, const char* sdlError) {
  std::string named = "cannot open the display \"" + name + "\": ";
  switch (answer) {
    case ServerAnswer::none:
      return named + "no X server answers there";
    case ServerAnswer::silent:
      return silentServerCause(name, kServerAnswerWaitMs);
    case ServerAnswer::answered:
      break;
  }
  return named + sdlError;
}

}  // namespace

ServerAnswer awaitXServer(const std::string& name, int timeoutMs) {
  SetUp result;
  return readSetUpWithin(name, timeoutMs, result);
}

void requireXServer() {
  const std::string& name = session().name;
  switch (awaitXServer(name, kServerAnswerWaitMs)) {
    case ServerAnswer::none:
      fail(ExitStatus::environment, "lost the connection to the X server at ", name.c_str());
    case ServerAnswer::silent:
      fail(ExitStatus::environment, silentServerCause(name, kServerAnswerWaitMs).c_str());
    case ServerAnswer::answered:
      break;
  }
}

std::string silentServerCause(const std::string& name, int timeoutMs) {
  return "the X server at " + name + " accepted the connection but did not answer within " +
         std::to_string(timeoutMs / 1000) + " s";
}

bool connectDisplay(std::string& cause) {
  Session& s = session();
  if (s.connected) return true;
  // Ctrl+C ends the process at once, as it does a Mac program run from a terminal.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // The readout reader and the tests look for the window on X; Wayland
  // desktops run it through XWayland.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_DEFAULT);
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    cause = "cannot open a display: DISPLAY is not set";
    return false;
  }
  s.name = display;
  installX11ErrorHandlers();
  SetUp setUp;
  ServerAnswer answer = readSetUpWithin(s.name, kServerAnswerWaitMs, setUp);
  if (answer != ServerAnswer::answered) {
    cause = causeFor(answer, s.name, "");
    return false;
  }
  s.glx = setUp.glxRequest != 0;
  setGlxRequestCode(setUp.glxRequest);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0 || SDL_GetNumVideoDisplays() < 1) {
    std::string sdlError = SDL_GetError();
    cause = causeFor(awaitXServer(s.name, kServerAnswerWaitMs), s.name, sdlError.c_str());
    return false;
  }
  s.connected = true;
  return true;
}

bool displayConnected() { return session().connected; }
const std::string& displayName() { return session().name; }
bool displayOffersGlx() { return session().glx; }

}  // namespace vok::platform
