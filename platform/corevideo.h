// Stands in for the CoreVideo display link: a thread that calls its output
// callback once per display refresh.
//
// The refresh rate is that of the display showing the GL context's window
// (60 Hz when the display reports none, as a virtual X server does). Callbacks
// are aligned to refresh boundaries: one that overruns its refresh makes the
// next wait for the following boundary, as a real display halves the rate.
// Where the context's swap blocks for vertical sync (a hardware renderer that
// accepted swap interval 1) the swap itself paces the link and the link adds
// no wait of its own, unless a callback comes back in under half a refresh.
//
// CVDisplayLinkStart hands the GL context over: when it is current on the
// calling thread it is released there, and the callback makes it current on
// the link's thread. At process exit the link is stopped and its thread
// joined before the GL and X libraries shut down; a refresh that has not
// ended within 2 s (stuck in a library whose server went away) ends the
// process through fail() instead. A thread that cannot be started ends the
// process through fail() with the cause (platform/failure.h).
//
// The link's thread asks for real-time scheduling before its first callback
// (refresh/refresh_priority.h; with the realtime setting off it asks for
// nothing); CVDisplayLinkStart waits for the answer and logs once, on the
// calling thread, what it got: "display link: 60 Hz, real-time (SCHED_FIFO,
// priority 10)". It sleeps until each refresh is due, whatever its priority.
//
// Limits on Linux: one display rate per link, taken when the display is set;
// the time stamps hold only the host time and the refresh period; the link is
// never released. Threads: create, set and start on the main thread; the
// callback runs on the link's own thread, never two at a time.
#pragma once

#include <cstdint>

#include "platform/opengl.h"

using CVReturn = std::int32_t;
constexpr CVReturn kCVReturnSuccess = 0;
constexpr CVReturn kCVReturnError = -6660;
using CVOptionFlags = std::uint64_t;

struct CVTimeStamp {
  std::uint32_t version;
  std::int32_t videoTimeScale;    // units per second of videoRefreshPeriod
  std::int64_t videoTime;
  std::uint64_t hostTime;         // mach_absolute_time units
  double rateScalar;
  std::int64_t videoRefreshPeriod;
  std::uint64_t flags;
};

struct __CVDisplayLink;
using CVDisplayLinkRef = __CVDisplayLink*;
using CVDisplayLinkOutputCallback = CVReturn (*)(CVDisplayLinkRef link, const CVTimeStamp* now,
                                                 const CVTimeStamp* outputTime, CVOptionFlags flagsIn,
                                                 CVOptionFlags* flagsOut, void* context);

CVReturn CVDisplayLinkCreateWithActiveCGDisplays(CVDisplayLinkRef* link);
CVReturn CVDisplayLinkSetOutputCallback(CVDisplayLinkRef link, CVDisplayLinkOutputCallback callback,
                                        void* context);
CVReturn CVDisplayLinkSetCurrentCGDisplayFromOpenGLContext(CVDisplayLinkRef link, CGLContextObj context,
                                                           CGLPixelFormatObj format);
CVReturn CVDisplayLinkStart(CVDisplayLinkRef link);
CVReturn CVDisplayLinkStop(CVDisplayLinkRef link);
// The refresh rate the link runs at, in Hz.
double CVDisplayLinkGetActualOutputRate(CVDisplayLinkRef link);
