// The connection to the display (contract in session.h).
#include "platform/display/session.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/display/x11_errors.h"

namespace vok::platform {
namespace {

bool connected = false;

std::string describeMissingDisplay() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "cannot open a display: DISPLAY is not set";
  std::string named = std::string("cannot open the display \"") + display + "\": ";
  if (!xServerAnswers(display)) return named + "no X server answers there";
  return named + SDL_GetError();
}

}  // namespace

bool connectDisplay(std::string& cause) {
  if (connected) return true;
  // Ctrl+C ends the process at once, as it does a Mac program run from a terminal.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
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
  if (driver && std::strcmp(driver, "x11") == 0) installX11ErrorHandlers(display);
  connected = true;
  return true;
}

bool displayConnected() { return connected; }

}  // namespace vok::platform
