// How many threads Mesa's software rasterizer (llvmpipe) may present with
// (not part of any framework's interface).
//
// llvmpipe presents each frame on one thread per CPU by default. Every
// present is then a fork and join across all of them, and on a machine with
// many CPUs, a shared virtual one above all, it waits for the slowest: those
// waits overrun refreshes that the benchmark's own drawing would have met.
// With at most kLlvmpipeThreads threads a present takes a little longer on
// average but stalls far less often. A user's own LP_NUM_THREADS is left as
// it is.
// limitLlvmpipeThreads: main thread, before the display is connected and
// before any other thread starts (it sets the environment). The count is pure.
#pragma once

namespace vok::platform {

constexpr unsigned kLlvmpipeThreads = 4;
// hardwareThreads 0: unknown.
unsigned llvmpipeThreads(unsigned hardwareThreads);
void limitLlvmpipeThreads();

}  // namespace vok::platform
