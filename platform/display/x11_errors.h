// What the platform does when the X server goes away or refuses a request:
// stands in for the Mac, where a program never outlives its window server.
//
// Xlib's own handlers print a message and call exit(), which runs the exit
// handlers on whichever thread met the error; one of them waits for the
// display-link thread, and that thread may be waiting for the very display
// lock the failing thread holds, so the process would hang for good. The
// handlers installed here end the process through fail() instead: one line,
// status 1, no exit handlers.
//
//   lost connection          "vok: lost the connection to the X server at :N"
//   BadWindow, BadDrawable   "vok: the window was destroyed (X error 3 ...)"
//   a GLX request            "vok: the X server refused the OpenGL library's request (...)"
//   any other error          "vok: the X server refused a request (X error ...)"
//
// Any X error ends the process, as Xlib's default handler does; the
// libraries that expect an error for a request install their own handler
// around it and put this one back.
//
// installX11ErrorHandlers() also ignores SIGPIPE, so that a write to a
// server that has gone reaches the lost-connection handler.
//
// installX11ErrorHandlers(): main thread, once the display is connected and
// before any window exists. The handlers run on whichever thread called Xlib.
#pragma once

namespace vok::platform {

void installX11ErrorHandlers(const char* displayName);

// Whether an X server answers at the display name (XOpenDisplay succeeds);
// main thread, before the display is connected.
bool xServerAnswers(const char* displayName);

}  // namespace vok::platform
