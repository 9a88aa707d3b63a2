// The display link thread's priority: the order of requests, the line that
// says what was given, the setting, and a real request on a thread of its own.
#include "platform/refresh/refresh_priority.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace vok::platform {
namespace {

// What a stand-in kernel answers, and what it was asked.
struct FakeKernel {
  int fifo = 0, roundRobin = 0, nice = 0;  // errno per request; 0 grants it
  std::vector<std::string> asked;
};
FakeKernel* kernel = nullptr;

int fakeRealtime(int policy, int priority) {
  kernel->asked.push_back((policy == SCHED_FIFO ? "fifo " : "rr ") + std::to_string(priority));
  return policy == SCHED_FIFO ? kernel->fifo : kernel->roundRobin;
}
int fakeNice(int nice) {
  kernel->asked.push_back("nice " + std::to_string(nice));
  return kernel->nice;
}
const SchedulerCalls kFake = {fakeRealtime, fakeNice};

TEST(RefreshPriority, AsksForFifoThenRoundRobinThenNiceAndSaysWhatItGot) {
  struct Case {
    bool realtime;
    FakeKernel answers;
    std::vector<std::string> asked;
    std::string line;
  } cases[] = {
      {true, {0, 0, 0, {}}, {"fifo 10"}, "display link: 60 Hz, real-time (SCHED_FIFO, priority 10)"},
      {true, {EPERM, 0, 0, {}}, {"fifo 10", "rr 10"}, "display link: 60 Hz, real-time (SCHED_RR, priority 10)"},
      {true,
       {EPERM, EPERM, 0, {}},
       {"fifo 10", "rr 10", "nice -10"},
       "display link: 60 Hz, nice -10 (real-time refused: Operation not permitted)"},
      {true,
       {EPERM, EPERM, EACCES, {}},
       {"fifo 10", "rr 10", "nice -10"},
       "display link: 60 Hz, normal priority (real-time refused: Operation not permitted; nice -10 refused: "
       "Permission denied)"},
      {false, {0, 0, 0, {}}, {}, "display link: 60 Hz, normal priority (real-time off)"},
  };
  for (Case& c : cases) {
    kernel = &c.answers;
    PriorityOutcome outcome = raiseRefreshPriority(c.realtime, kFake);
    EXPECT_EQ(c.answers.asked, c.asked) << c.line;
    EXPECT_EQ(describeRefreshPriority(60.0, outcome), c.line);
  }
  kernel = nullptr;
}

// With the real kernel, on a thread of its own: whatever was granted is what
// the thread now runs at, and a thread it starts does not inherit it.
TEST(RefreshPriority, TheThreadRunsAtWhatItWasGiven) {
  std::thread([] {
    PriorityOutcome outcome = raiseRefreshPriority(true);
    int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    switch (outcome.kind) {
      case RefreshPriority::realtimeFifo: EXPECT_EQ(policy, SCHED_FIFO); break;
      case RefreshPriority::realtimeRoundRobin: EXPECT_EQ(policy, SCHED_RR); break;
      default: EXPECT_EQ(policy, SCHED_OTHER); break;
    }
    std::thread([] { EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER) << "a child thread inherited the raise"; })
        .join();
  }).join();
  EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER) << "the test's own thread was raised";
}

}  // namespace
}  // namespace vok::platform
