// The connection to SDL shared by the platform pieces (contract in
// sdl_session.h).
#include "platform/sdl_session.h"

#include "platform/present_choice.h"
#include "platform/software_present.h"
#include "platform/x11_errors.h"

#include <GL/gl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace vok::platform {
namespace {

// Holds the process's one display connection, the windows adopted on it, the key window and active
// flag, and the cached answer about its renderer. Connecting first sets the environment and SDL
// hints, then starts SDL video, and marks the session connected only on success. The renderer
// probe runs once and keeps its answer for good, even one given while unconnected, so
// connectDisplay must come before it.
struct Session {
  bool connected = false;
  std::map<Uint32, NSWindow*> windows;
  NSWindow* keyWindow = nullptr;
  bool active = false;
  int softwareOnly = -1;  // -1 not probed yet
  std::string renderer;
};

// Never deleted, so references into it, such as probedRenderer's, stay valid through process exit.
Session& session() {
  static Session* instance = new Session;
  return *instance;
}

std::string describeMissingDisplay() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "cannot open a display: DISPLAY is not set";
  std::string named = std::string("cannot open the display \"") + display + "\": ";
  if (!xServerAnswers(display)) return named + "no X server answers there";
  return named + SDL_GetError();
}

}  // namespace

// For example, 2 hardware threads give 2, 16 give 4, and an unknown count gives 4.
unsigned softwarePresentThreads(unsigned hardwareThreads) {
  return hardwareThreads == 0 ? kPresentThreads : std::min(hardwareThreads, kPresentThreads);  // 0: unknown
}

void limitSoftwarePresentThreads() {
  std::string threads = std::to_string(softwarePresentThreads(std::thread::hardware_concurrency()));
  // The final 0 tells setenv not to overwrite, so a value already in the environment wins.
  setenv("LP_NUM_THREADS", threads.c_str(), 0);
}

bool connectDisplay(std::string& cause) {
  Session& s = session();
  if (s.connected) return true;
  checkPresentRequest();
  limitSoftwarePresentThreads();
  // Ctrl+C ends the process at once, as it does a Mac program run from a terminal.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // SDL 2 otherwise holds the screen saver off while video is running.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // The readout reader and the tests look for the window on X; Wayland
  // desktops run it through XWayland.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_DEFAULT);
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    cause = describeMissingDisplay();
    return false;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0 || SDL_GetNumVideoDisplays() < 1) {
    cause = describeMissingDisplay();
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  // The driver hint has default priority, so SDL_VIDEODRIVER in the environment can select another
  // driver, for which X handlers are not installed.
  if (driver && std::strcmp(driver, "x11") == 0) installX11ErrorHandlers(display);
  // Failures above return before this, so a later call tries again.
  s.connected = true;
  return true;
}

bool displayConnected() { return session().connected; }

void adoptWindow(SDL_Window* window, NSWindow* owner) {
  // Adopting the same id again replaces its owner; a null owner reads back like an unknown id.
  if (window) session().windows[SDL_GetWindowID(window)] = owner;
}

NSWindow* windowForPlatformId(Uint32 windowId) {
  auto& windows = session().windows;
  auto found = windows.find(windowId);
  return found == windows.end() ? nullptr : found->second;
}

void setKeyWindow(NSWindow* window) { session().keyWindow = window; }
NSWindow* keyWindow() { return session().keyWindow; }
void setApplicationActive(bool active) { session().active = active; }
bool applicationActive() { return session().active; }

bool isSoftwareRendererName(const char* renderer) {
  static const char* const software[] = {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"};
  if (!renderer) return true;
  // Matches substrings, since Mesa adds details to the name, as in "llvmpipe (LLVM ...)".
  for (const char* name : software) {
    if (std::strstr(renderer, name)) return true;
  }
  return false;
}

bool softwareRendererOnly() {
  Session& s = session();
  if (s.softwareOnly >= 0) return s.softwareOnly != 0;
  // Set before the attempt, so each early return below leaves "software" as the kept answer and no
  // second probe is made.
  s.softwareOnly = 1;
  if (!s.connected) return true;
  SDL_Window* probe = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!probe) return true;
  if (SDL_GLContext context = SDL_GL_CreateContext(probe)) {
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // Copied while the context lives, as the GL string belongs to it.
    s.renderer = renderer ? renderer : "";
    s.softwareOnly = isSoftwareRendererName(renderer) ? 1 : 0;
    SDL_GL_MakeCurrent(probe, nullptr);
    SDL_GL_DeleteContext(context);
  }
  SDL_DestroyWindow(probe);
  return s.softwareOnly != 0;
}

const std::string& probedRenderer() {
  // Called for its side effect: the first call fills in the renderer name.
  softwareRendererOnly();
  return session().renderer;
}

const char* programName() { return program_invocation_short_name; }

}  // namespace vok::platform
