// The display link (contract in corevideo.h).
#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/cgl_context.h"
#include "platform/corevideo.h"
#include "platform/failure.h"
#include "platform/foundation.h"
#include "platform/mach.h"
#include "platform/refresh_priority.h"
#include "platform/refresh_timing.h"

struct __CVDisplayLink {
  CVDisplayLinkOutputCallback callback = nullptr;
  void* context = nullptr;
  _CGLContextObject* glContext = nullptr;
  double rate = 60.0;
  bool realtime = true;
  std::promise<vok::platform::PriorityOutcome> priority;  // what the thread was given
  std::thread* thread = nullptr;
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};  // the thread has left its loop
};

namespace {

constexpr double kRateWhenUnknown = 60.0;
// How long the exit handler waits for a refresh in progress to end. A refresh
// stuck in the X or GL library (a server that stopped answering) must not
// keep the process from ending.
constexpr std::int64_t kStopWaitNs = 2000000000;

struct LinkList {
  std::mutex lock;
  std::vector<__CVDisplayLink*> links;
};

LinkList& allLinks() {
  static LinkList* list = new LinkList;
  return *list;
}

std::int64_t nowNs() { return static_cast<std::int64_t>(mach_absolute_time()); }

// Only a signal's interruption is retried: any other error returns, so a
// bad time can never turn the wait into a spin.
void sleepUntil(std::int64_t deadline) {
  timespec at{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

CVTimeStamp stampAt(std::int64_t hostTime, std::int64_t period) {
  CVTimeStamp stamp{};
  stamp.videoTimeScale = 1000000000;
  stamp.videoTime = hostTime;
  stamp.hostTime = static_cast<std::uint64_t>(hostTime);
  stamp.rateScalar = 1.0;
  stamp.videoRefreshPeriod = period;
  return stamp;
}

void runLink(__CVDisplayLink* link) {
  link->priority.set_value(vok::platform::raiseRefreshPriority(link->realtime));
  const std::int64_t period = static_cast<std::int64_t>(1e9 / link->rate + 0.5);
  std::int64_t due = nowNs();
  while (!link->stop.load(std::memory_order_relaxed)) {
    sleepUntil(due);
    std::int64_t start = nowNs();
    CVTimeStamp now = stampAt(start, period);
    CVTimeStamp output = stampAt(due + period, period);
    CVOptionFlags flagsOut = 0;
    link->callback(link, &now, &output, 0, &flagsOut, link->context);
    bool swapPaced = link->glContext && link->glContext->swapWaitsForRefresh;
    due = vok::platform::nextRefreshDue(swapPaced, due, start, nowNs(), period);
  }
  // SDL keeps per-thread data (its error text, the current GL context) that
  // it frees itself only for threads it started.
  SDL_TLSCleanup();
  link->finished.store(true, std::memory_order_relaxed);
}

bool waitUntilFinished(__CVDisplayLink* link, std::int64_t deadline) {
  while (!link->finished.load(std::memory_order_relaxed)) {
    if (nowNs() >= deadline) return false;
    sleepUntil(nowNs() + 1000000);
  }
  return true;
}

// Runs before the GL and X libraries' own exit handlers, which were
// registered earlier, so no refresh is drawing while they shut down.
// A link that does not stop in time ends the process without the remaining
// exit handlers, which would shut the libraries down under its feet.
void stopAllLinks() {
  LinkList& list = allLinks();
  std::lock_guard<std::mutex> hold(list.lock);
  std::int64_t deadline = nowNs() + kStopWaitNs;
  for (__CVDisplayLink* link : list.links) link->stop.store(true, std::memory_order_relaxed);
  for (__CVDisplayLink* link : list.links) {
    if (!link->thread || link->thread->get_id() == std::this_thread::get_id() || !link->thread->joinable()) {
      continue;
    }
    if (!waitUntilFinished(link, deadline)) vok::platform::fail("the display link did not stop; ending without it");
    link->thread->join();
  }
}

// Main thread. Said here rather than on the link's thread, so that the line
// lands in order with the start-up's own and never in a moment when another
// part of the start-up has standard error turned away. Once per process.
void tellPriority(const __CVDisplayLink* link, std::future<vok::platform::PriorityOutcome>& given) {
  static bool told = false;
  if (told || given.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return;
  told = true;
  NSLog("%s"_ns, vok::platform::describeRefreshPriority(link->rate, given.get()).c_str());
}

}  // namespace

CVReturn CVDisplayLinkCreateWithActiveCGDisplays(CVDisplayLinkRef* link) {
  if (!link) return kCVReturnError;
  *link = new __CVDisplayLink;
  LinkList& list = allLinks();
  std::lock_guard<std::mutex> hold(list.lock);
  list.links.push_back(*link);
  return kCVReturnSuccess;
}

CVReturn CVDisplayLinkSetOutputCallback(CVDisplayLinkRef link, CVDisplayLinkOutputCallback callback,
                                        void* context) {
  if (!link) return kCVReturnError;
  link->callback = callback;
  link->context = context;
  return kCVReturnSuccess;
}

CVReturn CVDisplayLinkSetCurrentCGDisplayFromOpenGLContext(CVDisplayLinkRef link, CGLContextObj context,
                                                           CGLPixelFormatObj) {
  if (!link || !context) return kCVReturnError;
  link->glContext = context;
  int display = context->window ? SDL_GetWindowDisplayIndex(context->window) : 0;
  SDL_DisplayMode mode;
  bool known = SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0;
  link->rate = known ? mode.refresh_rate : kRateWhenUnknown;
  return kCVReturnSuccess;
}

CVReturn CVDisplayLinkStart(CVDisplayLinkRef link) {
  if (!link || !link->callback) return kCVReturnError;
  if (link->thread) return kCVReturnSuccess;
  static bool exitHandlerSet = false;
  if (!exitHandlerSet) {
    exitHandlerSet = std::atexit(&stopAllLinks) == 0;
  }
  vok::platform::releaseIfCurrent(link->glContext);
  std::string cause;
  if (!vok::platform::readRealtimeSetting(link->realtime, cause)) link->realtime = true;  // checked at launch
  link->stop.store(false, std::memory_order_relaxed);
  link->priority = std::promise<vok::platform::PriorityOutcome>();  // a fresh one for each start
  std::future<vok::platform::PriorityOutcome> given = link->priority.get_future();
  link->finished.store(false, std::memory_order_relaxed);
  try {
    link->thread = new std::thread(runLink, link);
  } catch (const std::system_error& e) {
    vok::platform::fail("cannot start the display link's thread: ", e.what());
  }
  tellPriority(link, given);
  return kCVReturnSuccess;
}

CVReturn CVDisplayLinkStop(CVDisplayLinkRef link) {
  if (!link || !link->thread) return kCVReturnError;
  link->stop.store(true, std::memory_order_relaxed);
  if (link->thread->get_id() != std::this_thread::get_id()) {
    link->thread->join();
    delete link->thread;
    link->thread = nullptr;
  }
  return kCVReturnSuccess;
}

std::int64_t vok::platform::nextRefreshDue(bool swapPaced, std::int64_t due, std::int64_t start, std::int64_t end,
                                           std::int64_t period) {
  if (swapPaced && end - start >= period / 2) return end;
  std::int64_t next = due + period;
  if (end > next) next += (end - next + period - 1) / period * period;  // the first boundary at or after end
  return next;
}

double CVDisplayLinkGetActualOutputRate(CVDisplayLinkRef link) { return link ? link->rate : 0.0; }
