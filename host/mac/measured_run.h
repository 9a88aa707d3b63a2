// What a fixed-count or timed run adds to the host: frame times reported on
// exit, a record of every refresh when asked, and an end to the run by
// itself or on SIGINT, SIGTERM and SIGHUP that no blocked thread can hold up.
//
// startMeasuredRun runs once on the main thread from launchHost, before any
// other thread exists and before the display is opened, and only when a run
// option is set (without them the host is exactly as it is without this
// file). With reportFrames: SIGINT, SIGTERM and SIGHUP are blocked in every
// thread and taken by a watch thread instead, which asks the main thread
// (performSelectorOnMainThread) to send NSApp terminate:, so the run ends
// through the same exit(0) as Ctrl+Q; on that exit, and on a window close,
// one frameStatsLine goes to standard error, written with a deadline of
// kReportDeadlineMs so that a full pipe cannot hold the exit up (not when the
// launch itself failed, before NSApp). With seconds > 0 the watch thread asks
// the same after that many seconds. Should the process still be there
// kEndGraceMs after the asking (the main thread blocked on an X server that
// is stopped, grabbed or mute), the watch thread ends it itself: it writes
// what the frame log holds and the statistics line it has (taking the
// statistics' lock only with a bounded try), each within kHardWriteMs, and
// _exits with status 0; a second signal during the grace ends it at once.
// Exactly one line is written whichever thread gets there first. No work is
// done in a signal handler.
//
// With frameLog (only with reportFrames): the file is opened here, and a
// run that cannot open it ends at once through fail(environment, "cannot
// write the frame log ..."). Every counted refresh then also becomes one
// record (host/frame_log.h), pushed into a preallocated ring that a thread
// of this run writes out every tenth of a second and once more at the
// end, before the statistics line. The client's update and render are then
// timed through timed_client.h and the software present's server waits
// through x_surface.h; without a frame log neither is.
//
// countRefresh runs on the display-link thread, once per refresh, with the
// refresh's time stamps (now: the wake-up; output: the due time plus one
// period), the times the frame step started and ended and the present
// ended, and the rate the step measured (0 when it measured none); it does
// nothing unless frames are reported, and it never allocates, writes a file
// or waits for anything but the statistics' lock, which the end of the run
// holds only while it formats the line. If the watch or drain thread cannot
// start, the run goes on without it and says so once.
#pragma once

#include <cstdint>

#include "host/mac/launch.h"
#include "platform/corevideo.h"

namespace vok::host::mac {

constexpr int kReportDeadlineMs = 2000;
constexpr int kEndGraceMs = 1000;
constexpr int kHardWriteMs = 400;

void startMeasuredRun(const RunLimits& limits);
bool reportingFrames();
void countRefresh(const CVTimeStamp& now, const CVTimeStamp& output, std::int64_t stepStartNs, std::int64_t stepEndNs,
                  std::int64_t presentEndNs, std::int32_t measuredRate);

}  // namespace vok::host::mac
