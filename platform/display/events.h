// SDL events to NSEvents, for the application's event loop (not part of any
// framework's interface; the behaviour of each event is in appkit.h).
//
// Thread: main only, from NSApplication's run loop. Events with no NSEvent
// counterpart are dropped; nothing fails.
#pragma once

#include <SDL.h>

namespace vok::platform {

// Turns one SDL event into the NSEvent it stands for and sends it through
// NSApp; a window event (close, focus) goes to the window it names.
void dispatchPlatformEvent(const SDL_Event& event);

}  // namespace vok::platform
