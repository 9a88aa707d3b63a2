// The platform's one connection to SDL, shared by its AppKit, OpenGL and
// audio pieces (not part of any framework's interface).
//
// Threads: main thread only, except softwareRendererOnly (any thread after
// the first call on the main thread).
#pragma once

#include <SDL.h>

#include <string>

class NSWindow;

namespace vok::platform {

// Connects to the display once (SDL video on X11). false, with a one-line
// cause, when there is no display to connect to.
bool connectDisplay(std::string& cause);
bool displayConnected();

// The window that adopted the platform window with this SDL id, or nil.
void adoptWindow(SDL_Window* window, NSWindow* owner);
NSWindow* windowForPlatformId(Uint32 windowId);
void setKeyWindow(NSWindow* window);
NSWindow* keyWindow();
void setApplicationActive(bool active);
bool applicationActive();

// Whether the only OpenGL renderer on the display is a software one; the
// first call probes with a hidden window and context (the caller must have
// no context current). true when no context can be made at all.
bool softwareRendererOnly();
// The renderer the probe found ("" when none could be made).
const std::string& probedRenderer();
// True for Mesa's software rasterizers.
bool isSoftwareRendererName(const char* renderer);

// The program's name as its messages start with.
const char* programName();

}  // namespace vok::platform
