// The display link (contract in corevideo.h).
#include "platform/corevideo.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/configure.h"
#include "platform/foundation.h"
#include "platform/present/gl_context.h"
#include "platform/process/clock.h"
#include "platform/process/ending.h"
#include "platform/process/failure.h"
#include "platform/refresh/refresh_priority.h"
#include "platform/refresh/refresh_timing.h"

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

using vok::platform::monotonicNs;
using vok::platform::sleepUntilNs;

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
  std::int64_t due = monotonicNs();
  while (!link->stop.load(std::memory_order_relaxed)) {
    sleepUntilNs(due);
    std::int64_t start = monotonicNs();
    CVTimeStamp now = stampAt(start, period);
    CVTimeStamp output = stampAt(due + period, period);
    CVOptionFlags flagsOut = 0;
    link->callback(link, &now, &output, 0, &flagsOut, link->context);
    bool swapPaced = link->glContext && link->glContext->swapWaitsForRefresh;
    due = vok::platform::nextRefreshDue(swapPaced, due, start, monotonicNs(), period);
  }
  // SDL keeps per-thread data (its error text, the current GL context) that
  // it frees itself only for threads it started.
  SDL_TLSCleanup();
  link->finished.store(true, std::memory_order_relaxed);
}

bool waitUntilFinished(__CVDisplayLink* link, std::int64_t deadline) {
  while (!link->finished.load(std::memory_order_relaxed)) {
    if (monotonicNs() >= deadline) return false;
    sleepUntilNs(monotonicNs() + 1000000);
  }
  return true;
}

// An end step (process/ending.h), run before exit() on the normal ends, and
// an exit handler for any other exit(): either way no refresh is drawing
// while the GL and X libraries shut down. A link that does not stop in time
// ends the process without the remaining exit handlers, which would shut the
// libraries down under its feet. Main thread; a second call finds every link
// stopped.
void stopAllLinks() {
  LinkList& list = allLinks();
  std::lock_guard<std::mutex> hold(list.lock);
  std::int64_t deadline = monotonicNs() + kStopWaitNs;
  for (__CVDisplayLink* link : list.links) link->stop.store(true, std::memory_order_relaxed);
  for (__CVDisplayLink* link : list.links) {
    if (!link->thread || link->thread->get_id() == std::this_thread::get_id() || !link->thread->joinable()) {
      continue;
    }
    if (!waitUntilFinished(link, deadline))
      vok::platform::fail(vok::platform::ExitStatus::environment, "the display link did not stop; ending without it");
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
    vok::platform::addEndStep(&stopAllLinks);
  }
  vok::platform::releaseIfCurrent(link->glContext);
  link->realtime = vok::platform::platformSettings().realtime;
  link->stop.store(false, std::memory_order_relaxed);
  link->priority = std::promise<vok::platform::PriorityOutcome>();  // a fresh one for each start
  std::future<vok::platform::PriorityOutcome> given = link->priority.get_future();
  link->finished.store(false, std::memory_order_relaxed);
  try {
    link->thread = new std::thread(runLink, link);
  } catch (const std::system_error& e) {
    vok::platform::fail(vok::platform::ExitStatus::environment, "cannot start the display link's thread: ", e.what(),
                        vok::platform::memoryLimitNote().c_str());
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

double CVDisplayLinkGetActualOutputRate(CVDisplayLinkRef link) { return link ? link->rate : 0.0; }
