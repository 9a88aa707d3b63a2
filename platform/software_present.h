// How many threads Mesa's software rasterizer may present with (internal to
// the platform).
//
// Mesa's software rasterizer presents each frame on one thread per CPU by
// default. Every present is then a fork and join across all of them, and on
// a machine with many CPUs, a shared virtual one above all, it waits for the
// slowest: those waits overrun refreshes that the benchmark's own drawing
// would have met. With at most kPresentThreads threads a present takes a
// little longer on average but stalls far less often. A user's own
// LP_NUM_THREADS is left as it is.
// Main thread, before the display is connected and before any other thread
// starts (it sets the environment).
#pragma once

namespace vok::platform {

constexpr unsigned kPresentThreads = 4;
unsigned softwarePresentThreads(unsigned hardwareThreads);
void limitSoftwarePresentThreads();

}  // namespace vok::platform
