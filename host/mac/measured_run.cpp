#include "host/mac/measured_run.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "host/frame_stats.h"
#include "host/mac/frame_log_writer.h"
#include "host/mac/timed_client.h"
#include "platform/appkit.h"
#include "platform/present/x_surface.h"
#include "platform/process/clock.h"
#include "platform/process/failure.h"

namespace vok::host::mac {
namespace {

// Who writes the statistics line: the exit handler or the watch thread,
// whichever claims it first; the other waits for it to be written.
enum Report : int { kNotYet, kWriting, kWritten };

struct MeasuredRun {
  std::timed_mutex lock;  // the display-link thread counts, the end reports
  FrameStats stats;
  FrameLogWriter* log = nullptr;  // nullptr: no frame log
  // Display-link thread only.
  std::int64_t refreshes = 0;
  std::int64_t lastDueNs = 0;
  std::atomic<int> report{kNotYet};
};

// Set on the main thread before any other thread starts; read-only after.
MeasuredRun* measured = nullptr;

bool claimReport() {
  int expected = kNotYet;
  return measured->report.compare_exchange_strong(expected, kWriting);
}

// For the one that lost the claim: the other's line must not be cut off by
// this thread's end of the process.
void awaitReport(int timeoutMs) {
  std::int64_t deadline = platform::monotonicNs() + std::int64_t{timeoutMs} * 1000000;
  while (measured->report.load() != kWritten && platform::monotonicNs() < deadline)
    platform::sleepUntilNs(platform::monotonicNs() + 1000000);
}

// The log's rest, then the line; lockMs bounds the wait for the statistics'
// lock, writeMs each write. Only after claimReport.
void writeReport(int lockMs, int writeMs) {
  if (measured->log) measured->log->drainWithin(writeMs);
  std::string line;
  {
    std::unique_lock<std::timed_mutex> hold(measured->lock, std::chrono::milliseconds(lockMs));
    if (hold.owns_lock()) line = frameStatsLine(measured->stats) + "\n";
  }
  if (!line.empty()) platform::writeWithin(STDERR_FILENO, line.data(), line.size(), writeMs);
  measured->report.store(kWritten);
}

// At exit, after the display link has stopped (its exit handler is set up
// later, so it runs first). A launch that failed (no display, a wrong
// platform setting) ran nothing to report.
void reportFrames() {
  if (!NSApp) return;
  if (!claimReport()) {
    awaitReport(2 * kHardWriteMs + 1000);
    return;
  }
  writeReport(kReportDeadlineMs, kReportDeadlineMs);
}

// The watch thread's end of a process that did not end when asked.
[[noreturn]] void endNow() {
  if (measured) {
    if (claimReport())
      writeReport(100, kHardWriteMs);
    else
      awaitReport(2 * kReportDeadlineMs + 500);
  }
  _exit(static_cast<int>(platform::ExitStatus::ran));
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

timespec spanOf(std::int64_t ns) { return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)}; }

// Waits for a signal of the set (when watching signals) until the deadline
// (0: none); true when one came.
bool awaitSignal(const sigset_t& signals, bool watchSignals, std::int64_t deadline) {
  for (;;) {
    std::int64_t left = deadline != 0 ? deadline - platform::monotonicNs() : 0;
    if (deadline != 0 && left <= 0) return false;
    if (!watchSignals) {
      platform::sleepUntilNs(deadline);
      continue;
    }
    timespec wait = spanOf(left);
    if (sigtimedwait(&signals, nullptr, deadline != 0 ? &wait : nullptr) > 0) return true;
  }
}

// Thread: the watch thread. Waits for a signal or the deadline, asks for the
// end once, and ends the process itself if that end does not come.
void watchRun(RunWatch* watch, sigset_t signals, bool watchSignals, std::int64_t deadline) {
  awaitSignal(signals, watchSignals, deadline);
  watch->performSelectorOnMainThread(sel_registerName("endRun:"), nil, NO);
  awaitSignal(signals, watchSignals, platform::monotonicNs() + std::int64_t{kEndGraceMs} * 1000000);
  endNow();
}

void openFrameLog(const std::string& path) {
  measured->log = new FrameLogWriter;
  std::string error;
  if (!measured->log->open(path, error))
    platform::fail(platform::ExitStatus::environment, "cannot write the frame log \"", path.c_str(),
                   "\": ", error.c_str());
  platform::timeServerWaits();
}

}  // namespace

void startMeasuredRun(const RunLimits& limits) {
  sigset_t signals;
  sigemptyset(&signals);
  if (limits.reportFrames) {
    measured = new MeasuredRun;
    if (!limits.frameLog.empty()) openFrameLog(limits.frameLog);
    std::atexit(&reportFrames);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Blocked here, before any other thread exists, so every thread after
    // inherits the mask and only the watch thread takes them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    if (measured->log && !measured->log->startDraining())
      NSLog("cannot start the frame log's writer; the log is written at the end of the run"_ns);
  }
  if (!limits.reportFrames && limits.seconds == 0) return;
  std::int64_t deadline = limits.seconds > 0 ? platform::monotonicNs() + std::int64_t{limits.seconds} * 1000000000 : 0;
  RunWatch::class_();
  auto* watch = static_cast<RunWatch*>(RunWatch::alloc()->init());
  try {
    std::thread(watchRun, watch, signals, limits.reportFrames, deadline).detach();
  } catch (const std::system_error& e) {
    NSLog("cannot watch for the end of the run (%s); SIGINT, SIGTERM and SIGHUP end it at once"_ns, e.what());
    if (limits.reportFrames) pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  }
}

bool reportingFrames() { return measured != nullptr; }

void countRefresh(const CVTimeStamp& now, const CVTimeStamp& output, std::int64_t stepStartNs, std::int64_t stepEndNs,
                  std::int64_t presentEndNs, std::int32_t measuredRate) {
  if (!measured) return;
  {
    std::lock_guard<std::timed_mutex> hold(measured->lock);
    host::countRefresh(measured->stats, output.videoTime, output.videoRefreshPeriod, stepEndNs - stepStartNs,
                       presentEndNs - stepEndNs);
    if (measuredRate > 0) countRateWindow(measured->stats, measuredRate);
  }
  if (!measured->log) return;
  StepMarks marks = takeStepMarks();
  FrameRecord record;
  record.refresh = measured->refreshes;
  record.dueNs = output.videoTime - output.videoRefreshPeriod;
  record.wakeNs = static_cast<std::int64_t>(now.hostTime);
  record.updateEndNs = marks.updateEndNs != 0 ? marks.updateEndNs : stepStartNs;
  record.renderEndNs = marks.renderEndNs != 0 ? marks.renderEndNs : record.updateEndNs;
  record.presentEndNs = presentEndNs;
  record.serverWaitNs = platform::takeServerWaitNs();
  record.skipped =
      measured->refreshes > 0 ? refreshesSkipped(record.dueNs - measured->lastDueNs, output.videoRefreshPeriod) : 0;
  measured->refreshes += 1;
  measured->lastDueNs = record.dueNs;
  measured->log->ring().push(record);
}

}  // namespace vok::host::mac
