// The platform's one connection to the display: SDL video on X11, shared by
// its AppKit, OpenGL and audio pieces (not part of any framework's interface).
//
// connectDisplay installs the X error handlers (x11_errors.h) before any
// connection exists, then asks the server at DISPLAY for its set-up with a
// deadline of kServerAnswerWaitMs (Xlib itself would wait for ever on a
// server that accepts the connection and never answers), and only then
// lets SDL connect. false, with a one-line cause, when there is no display
// to connect to: DISPLAY unset, no X server answering there, a server that
// does not answer in time, or SDL refusing it.
//
// Threads: connectDisplay and awaitXServer on the main thread; the other
// calls from any thread once the connection is made.
#pragma once

#include <string>

namespace vok::platform {

constexpr int kServerAnswerWaitMs = 10000;

bool connectDisplay(std::string& cause);
bool displayConnected();
// The display's name as DISPLAY gives it (":N", ":N.1").
const std::string& displayName();
// Whether the server offers GLX, as its set-up said.
bool displayOffersGlx();

enum class ServerAnswer { answered, none, silent };

// Opens a connection to the server at name and closes it again, waiting at
// most timeoutMs for its set-up: answered; none when nothing accepts the
// connection (or the server refuses it); silent when it accepted but did
// not answer in time. A set-up that never comes leaves a thread waiting in
// Xlib for good, so silent is for ending the process.
ServerAnswer awaitXServer(const std::string& name, int timeoutMs);
// Ends the process through fail() when the server at the display does not
// answer now: "lost the connection to the X server at :N", or the silent
// server's line. For a failure that a server gone would explain (an OpenGL
// visual not found, a second connection refused), before it is named as
// something else. Main thread, once connected.
void requireXServer();
// The line for a server that is silent: "the X server at :N accepted the
// connection but did not answer within 10 s".
std::string silentServerCause(const std::string& name, int timeoutMs);

}  // namespace vok::platform
