// The platform's one clock: CLOCK_MONOTONIC in nanoseconds, and a sleep to an
// absolute time on it (an absolute deadline does not drift the way repeated
// relative sleeps do, which matters to a thread that wakes every refresh).
//
// Any thread; neither call fails. sleepUntilNs comes back early only when the
// deadline has passed (a signal's interruption is slept through).
#pragma once

#include <cstdint>

namespace vok::platform {

std::int64_t monotonicNs();
void sleepUntilNs(std::int64_t deadline);

}  // namespace vok::platform
