// The display link thread's scheduling (internal to the platform).
//
// On the Mac the display link's thread is a real-time thread; here the link
// asks the kernel for the same, as gently as it can: SCHED_FIFO at priority
// kRefreshPriority, else SCHED_RR at that priority, else nice kRefreshNice,
// else it stays as it is. Each request carries SCHED_RESET_ON_FORK, so no
// thread or process it starts inherits the raise. The kernel's real-time
// throttling is left as the system has it, and the link sleeps between
// refreshes whatever it was given, so it cannot take a CPU for itself.
// With the realtime setting off (configure.h) it asks for nothing, for
// measuring without. describeRefreshPriority gives the one line the link logs.
//
// raiseRefreshPriority runs on the thread to raise (the link's), through
// SchedulerCalls so the order of requests can be tested without privileges;
// the rest is pure. Nothing here fails: a refused request is reported in the
// result and the thread goes on as it was.
#pragma once

#include <string>

namespace vok::platform {

constexpr int kRefreshPriority = 10;
constexpr int kRefreshNice = -10;

enum class RefreshPriority { realtimeFifo, realtimeRoundRobin, raisedNice, normal };

struct PriorityOutcome {
  RefreshPriority kind = RefreshPriority::normal;
  bool asked = true;      // false: the realtime setting is off
  int realtimeError = 0;  // errno of the refused real-time requests (SCHED_RR's)
  int niceError = 0;      // errno of the refused nice request
};

// The kernel requests for the calling thread; each returns 0 or an errno.
struct SchedulerCalls {
  int (*setRealtime)(int policy, int priority);
  int (*setNice)(int nice);
};
const SchedulerCalls& kernelScheduler();

PriorityOutcome raiseRefreshPriority(bool realtime, const SchedulerCalls& calls = kernelScheduler());
// "display link: 60 Hz, real-time (SCHED_FIFO, priority 10)" and the like.
std::string describeRefreshPriority(double rateHz, const PriorityOutcome& outcome);

}  // namespace vok::platform
