// What a fixed-count or timed run adds to the host: frame times reported on
// exit, and an end to the run by itself or on SIGINT and SIGTERM.
//
// startMeasuredRun runs once on the main thread from launchHost, before any
// other thread exists, and only when a run option is set (without them the
// host is exactly as it is without this file). With reportFrames:
// SIGINT and SIGTERM are blocked in every thread and taken by a watch thread
// instead, which asks the main thread (performSelectorOnMainThread) to send
// NSApp terminate:, so the run ends through the same exit(0) as Ctrl+Q; on
// that exit, and on a window close, one frameStatsLine goes to standard
// error, written with a deadline of kReportDeadlineMs so that a full pipe
// cannot hold the exit up (not when the launch itself failed, before NSApp).
// With seconds > 0 the watch thread asks the same
// after that many seconds. No work is done in a signal handler.
//
// countRefresh runs on the display-link thread, once per refresh, with the
// refresh's output time stamp, its frame step and present durations, and the
// rate the step measured (0 when it measured none); it does nothing unless
// frames are reported. If the watch thread cannot start, the run goes on
// without it and says so once.
#pragma once

#include <cstdint>

#include "host/mac/launch.h"
#include "platform/corevideo.h"

namespace vok::host::mac {

constexpr int kReportDeadlineMs = 2000;

void startMeasuredRun(const RunLimits& limits);
bool reportingFrames();
void countRefresh(const CVTimeStamp& output, std::int64_t renderNs, std::int64_t presentNs,
                  std::int32_t measuredRate);

}  // namespace vok::host::mac
