// Whether the display's OpenGL renderer is a hardware one (not part of any
// framework's interface): what NSOpenGLPFAAccelerated and the choice of
// present turn on.
//
// Finding out means making an OpenGL context, and that is where the OpenGL
// library fails worst: short of memory, Mesa crashes or aborts inside
// context creation (it does not check all of its allocations), and a server
// that goes while the context is being made takes the process down with
// SIGSEGV instead of an X error. So the probe runs in a process of its own,
// where such an end costs only the probe: the platform starts the program
// again (/proc/self/exe) with the hidden first argument kRendererProbeArgument.
// A constructor in renderer_probe.cpp, which runs before main in every
// program linking the platform, turns that process into the probe: it
// connects to DISPLAY with Xlib, makes a GLX context on a hidden window,
// writes GL_RENDERER to its standard output and ends with a status naming
// the step that failed, if one did. The program is started anew rather than
// forked: by now the process has threads (the log writer, a measured run's
// watch) and SDL's connection, and a forked child of a threaded process may
// only make async-signal-safe calls until it execs, which Xlib and Mesa are
// not. The probe takes on as much memory as its parent has mapped, so that
// under a memory limit (ulimit -v, -d) its context is made with no more room
// than the parent's own would get. It gets kRendererProbeWaitMs; a probe
// that takes longer is killed. With no GLX on the server no probe is started.
//
// softwareRendererOnly() probes once: true when the only renderer is a
// software one (llvmpipe, softpipe, swrast) or when no context could be made.
// After a probe that found no renderer the server is asked for its set-up
// again (requireXServer, session.h): when it has gone, whatever the probe met
// is named as that, the lost-connection line.
// Threads: the first call on the main thread, once the display is
// connected, with no context current; later calls from any thread.
#pragma once

#include <string>

namespace vok::platform {

constexpr const char* kRendererProbeArgument = "--vok-renderer-probe";
constexpr int kRendererProbeWaitMs = 10000;

enum class ProbeEnd {
  found,       // a context was made; renderer names it
  noDisplay,   // the probe could not connect
  noGlx,       // the server has no GLX extension
  noVisual,    // no double-buffered RGBA visual
  noContext,   // the context could not be made or made current
  refused,     // the server refused a request (GLX with no driver loaded)
  lost,        // the connection broke during the probe
  noMemory,    // the parent's footprint could not be taken on
  crashed,     // ended by a signal
  timedOut,    // killed after kRendererProbeWaitMs
  notStarted,  // the probe process could not be started
};

struct RendererProbe {
  ProbeEnd end = ProbeEnd::notStarted;
  std::string renderer;  // with found
  int signal = 0;        // with crashed
  std::string error;     // with notStarted: why
};

bool softwareRendererOnly();
const RendererProbe& rendererProbe();
// The renderer, or why there is none ("the display offers no OpenGL (GLX)").
std::string describeRenderer(const RendererProbe& probe);
// Ends the process (fail()) when the system's OpenGL cannot be trusted to
// make a context here: the server offers no GLX or no visual for it, the
// probe crashed or ran out of time, or, under a memory limit, it failed at
// all ("not enough memory for OpenGL: ..."); also when the address space
// OpenGL needs is not left (kOpenGlAddressSpaceBytes, failure.h). A context
// refused for another reason is left to the view's own attempt, whose line
// says more.
// Main thread, before the view's system GL context is made.
void requireSystemGlContext();
// True for Mesa's software rasterizers.
bool isSoftwareRendererName(const char* renderer);

}  // namespace vok::platform
