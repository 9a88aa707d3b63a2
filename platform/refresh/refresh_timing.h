// When the display link's next callback is due (internal to the platform).
//
// Times are CLOCK_MONOTONIC nanoseconds. A callback due at `due` ran from
// `start` to `end`. Normally the next one is due one period later; one that
// overran makes the next wait for the first refresh boundary after its end.
// Where the swap waits for the refresh itself (swapPaced) and the callback
// took at least half a period, the swap has already waited, and the next
// callback is due at once. Pure; any thread.
#pragma once

#include <cstdint>

namespace vok::platform {

std::int64_t nextRefreshDue(bool swapPaced, std::int64_t due, std::int64_t start, std::int64_t end,
                            std::int64_t period);

}  // namespace vok::platform
