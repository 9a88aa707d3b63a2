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
// The handlers are Xlib's process-wide ones, so they are installed before
// the first connection is opened: a server that goes while SDL or the
// OpenGL library is still setting up must meet them too, not Xlib's own,
// which print "XIO: fatal IO error" lines and exit().
//
// installX11ErrorHandlers() also ignores SIGPIPE, so that a write to a
// server that has gone reaches the lost-connection handler.
//
// installX11ErrorHandlers(): main thread, before any connection to the X
// server is opened and before any other thread uses Xlib. The handlers run
// on whichever thread called Xlib. setGlxRequestCode: once, before any
// window exists, with the GLX extension's major opcode on the server (0 when
// it has none).
#pragma once

namespace vok::platform {

void installX11ErrorHandlers();
void setGlxRequestCode(int code);

}  // namespace vok::platform
