// Which NSWindow stands for which SDL window, which one is key, and whether
// the application is active (not part of any framework's interface): what
// the event loop needs to send an SDL event to its NSWindow.
//
// Threads: main thread only. Nothing here fails.
#pragma once

#include <SDL.h>

class NSWindow;

namespace vok::platform {

// The window that adopted the platform window with this SDL id, or nil.
void adoptWindow(SDL_Window* window, NSWindow* owner);
NSWindow* windowForPlatformId(Uint32 windowId);
void setKeyWindow(NSWindow* window);
NSWindow* keyWindow();
void setApplicationActive(bool active);
bool applicationActive();

}  // namespace vok::platform
