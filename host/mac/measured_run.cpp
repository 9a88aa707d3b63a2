#include "host/mac/measured_run.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "host/frame_stats.h"
#include "platform/appkit.h"

namespace vok::host::mac {
namespace {

struct MeasuredRun {
  std::mutex lock;  // the display-link thread counts, the exit reports
  FrameStats stats;
};

// Set on the main thread before any other thread starts; read-only after.
MeasuredRun* measured = nullptr;

std::int64_t monotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Writes all of text to standard error unless it stays unwritable until the
// deadline. Standard error is shared with whoever started us, so it is not
// made non-blocking; poll says when a write of a line fits.
void writeWithDeadline(const std::string& text) {
  std::int64_t deadline = monotonicNs() + std::int64_t{kReportDeadlineMs} * 1000000;
  std::size_t done = 0;
  while (done < text.size()) {
    std::int64_t left = (deadline - monotonicNs()) / 1000000;
    if (left <= 0) return;
    pollfd out{STDERR_FILENO, POLLOUT, 0};
    int ready = poll(&out, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (out.revents & (POLLERR | POLLHUP | POLLNVAL))) return;
    ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// At exit, after the display link has stopped (its exit handler is set up
// later, so it runs first). A launch that failed (no display, a wrong
// platform setting) ran nothing to report.
void reportFrames() {
  if (!NSApp) return;
  std::string line;
  {
    std::lock_guard<std::mutex> hold(measured->lock);
    line = frameStatsLine(measured->stats) + "\n";
  }
  writeWithDeadline(line);
}

id endRun(id, SEL, id) {
  if (NSApp) NSApp->performSelector(sel_registerName("terminate:"), nil);
  return nil;
}

// The object the watch thread sends endRun: to, on the main thread.
class RunWatch : public NSObject {
 public:
  static Class class_() {
    static Class cls = [] {
      Class c = objc_registerClass("RunWatch", NSObject::class_(), nullptr);
      class_addMethod(c, sel_registerName("endRun:"), reinterpret_cast<IMP>(&endRun));
      return c;
    }();
    return cls;
  }
  static RunWatch* alloc() { return new RunWatch; }
  Class isa() const override { return class_(); }
};

// Thread: the watch thread. Waits for a signal of the set (when watching
// signals) or the deadline (when there is one), then asks for the end once.
void watchRun(RunWatch* watch, sigset_t signals, bool watchSignals, std::int64_t deadline) {
  for (;;) {
    timespec wait{};
    if (deadline != 0) {
      std::int64_t left = deadline - monotonicNs();
      if (left <= 0) break;
      wait = {static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
    }
    if (watchSignals) {
      if (sigtimedwait(&signals, nullptr, deadline != 0 ? &wait : nullptr) > 0) break;
    } else {
      timespec at{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    }
  }
  watch->performSelectorOnMainThread(sel_registerName("endRun:"), nil, NO);
}

}  // namespace

void startMeasuredRun(const RunLimits& limits) {
  sigset_t signals;
  sigemptyset(&signals);
  if (limits.reportFrames) {
    measured = new MeasuredRun;
    std::atexit(&reportFrames);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked here, before any other thread exists, so every thread after
    // inherits the mask and only the watch thread takes them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  }
  if (!limits.reportFrames && limits.seconds == 0) return;
  std::int64_t deadline = limits.seconds > 0 ? monotonicNs() + std::int64_t{limits.seconds} * 1000000000 : 0;
  RunWatch::class_();
  auto* watch = static_cast<RunWatch*>(RunWatch::alloc()->init());
  try {
    std::thread(watchRun, watch, signals, limits.reportFrames, deadline).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "vok: cannot watch for the end of the run (%s); SIGINT and SIGTERM end it at once\n",
                 e.what());
    if (limits.reportFrames) pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  }
}

bool reportingFrames() { return measured != nullptr; }

void countRefresh(const CVTimeStamp& output, std::int64_t renderNs, std::int64_t presentNs,
                  std::int32_t measuredRate) {
  if (!measured) return;
  std::lock_guard<std::mutex> hold(measured->lock);
  host::countRefresh(measured->stats, output.videoTime, output.videoRefreshPeriod, renderNs, presentNs);
  if (measuredRate > 0) countRateWindow(measured->stats, measuredRate);
}

}  // namespace vok::host::mac
