// The display link thread's scheduling (contract in refresh_priority.h).
#include "platform/refresh/refresh_priority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vok::platform {
namespace {

// Tries to raise the calling thread's scheduling, strongest request first, and stops at the first
// one granted. The requests go through a table of two function pointers, whose kernel versions
// name the thread by its kernel id. What was granted and the errno of what was refused travel in
// one outcome, which a separate function turns into a line of text without asking the kernel
// again.
pid_t threadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

int setRealtime(int policy, int priority) {
  sched_param param{};
  param.sched_priority = priority;
  return sched_setscheduler(threadId(), policy | SCHED_RESET_ON_FORK, &param) == 0 ? 0 : errno;
}

// With the reset flag set first, so threads started later begin at nice 0.
int setNice(int nice) {
  // SCHED_OTHER accepts only static priority 0, which the zeroed param supplies.
  sched_param param{};
  sched_setscheduler(threadId(), SCHED_OTHER | SCHED_RESET_ON_FORK, &param);
  // On Linux, PRIO_PROCESS with a thread id changes the nice value of that thread alone.
  return setpriority(PRIO_PROCESS, static_cast<id_t>(threadId()), nice) == 0 ? 0 : errno;
}

const SchedulerCalls kKernel = {setRealtime, setNice};

// strerror's text without its shared buffer: the link thread may call this
// while another thread formats an error of its own.
std::string errorText(int error) {
  // GNU strerror_r may return a fixed string and leave buffer untouched, so its return value is
  // used; the std::string copies it before buffer goes.
  char buffer[128];
  return strerror_r(error, buffer, sizeof buffer);
}

std::string rateText(double rateHz) {
  char text[32];
  // %g drops trailing zeros: 60.0 gives "60 Hz", 59.94 gives "59.94 Hz".
  std::snprintf(text, sizeof text, "%g Hz", rateHz);
  return text;
}

}  // namespace

const SchedulerCalls& kernelScheduler() { return kKernel; }

PriorityOutcome raiseRefreshPriority(bool realtime, const SchedulerCalls& calls) {
  PriorityOutcome outcome;
  outcome.asked = realtime;
  if (!realtime) return outcome;
  if (calls.setRealtime(SCHED_FIFO, kRefreshPriority) == 0) {
    outcome.kind = RefreshPriority::realtimeFifo;
    return outcome;
  }
  // SCHED_FIFO's errno is not kept; a refusal is reported with this one.
  outcome.realtimeError = calls.setRealtime(SCHED_RR, kRefreshPriority);
  if (outcome.realtimeError == 0) {
    outcome.kind = RefreshPriority::realtimeRoundRobin;
    return outcome;
  }
  outcome.niceError = calls.setNice(kRefreshNice);
  outcome.kind = outcome.niceError == 0 ? RefreshPriority::raisedNice : RefreshPriority::normal;
  return outcome;
}

std::string describeRefreshPriority(double rateHz, const PriorityOutcome& outcome) {
  std::string line = "display link: " + rateText(rateHz) + ", ";
  std::string priority = std::to_string(kRefreshPriority);
  std::string nice = std::to_string(kRefreshNice);
  switch (outcome.kind) {
    case RefreshPriority::realtimeFifo:
      return line + "real-time (SCHED_FIFO, priority " + priority + ")";
    case RefreshPriority::realtimeRoundRobin:
      return line + "real-time (SCHED_RR, priority " + priority + ")";
    case RefreshPriority::raisedNice:
      return line + "nice " + nice + " (real-time refused: " + errorText(outcome.realtimeError) + ")";
    case RefreshPriority::normal:
      break;
  }
  // Kind normal has two causes, and asked tells them apart: nothing was requested, or all three
  // requests were refused.
  if (!outcome.asked) return line + "normal priority (real-time off)";
  return line + "normal priority (real-time refused: " + errorText(outcome.realtimeError) + "; nice " + nice +
         " refused: " + errorText(outcome.niceError) + ")";
}

}  // namespace vok::platform
