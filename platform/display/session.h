// The platform's one connection to the display: SDL video on X11, shared by
// its AppKit, OpenGL and audio pieces (not part of any framework's interface).
//
// connectDisplay connects once and installs the X error handlers
// (x11_errors.h); false, with a one-line cause, when there is no display to
// connect to: DISPLAY unset, no X server answering there, or SDL refusing it.
// Threads: main thread only; displayConnected from any thread once the
// connection is made.
#pragma once

#include <string>

namespace vok::platform {

bool connectDisplay(std::string& cause);
bool displayConnected();

}  // namespace vok::platform
