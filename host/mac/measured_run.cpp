#include "host/mac/measured_run.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "host/frame_stats.h"
#include "platform/appkit.h"
#include "platform/process/clock.h"
#include "platform/process/failure.h"

namespace vok::host::mac {
namespace {

struct MeasuredRun {
  std::mutex lock;  // the display-link thread counts, the exit reports
  FrameStats stats;
};

// Set on the main thread before any other thread starts; read-only after.
MeasuredRun* measured = nullptr;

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
  platform::writeWithin(STDERR_FILENO, line.data(), line.size(), kReportDeadlineMs);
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
      std::int64_t left = deadline - platform::monotonicNs();
      if (left <= 0) break;
      wait = {static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
    }
    if (watchSignals) {
      if (sigtimedwait(&signals, nullptr, deadline != 0 ? &wait : nullptr) > 0) break;
    } else {
      platform::sleepUntilNs(deadline);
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
  std::int64_t deadline = limits.seconds > 0 ? platform::monotonicNs() + std::int64_t{limits.seconds} * 1000000000 : 0;
  RunWatch::class_();
  auto* watch = static_cast<RunWatch*>(RunWatch::alloc()->init());
  try {
    std::thread(watchRun, watch, signals, limits.reportFrames, deadline).detach();
  } catch (const std::system_error& e) {
    NSLog("cannot watch for the end of the run (%s); SIGINT and SIGTERM end it at once"_ns, e.what());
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
