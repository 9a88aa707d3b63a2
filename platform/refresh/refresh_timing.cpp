// When the next refresh is due (contract in refresh_timing.h).
#include "platform/refresh/refresh_timing.h"

namespace vok::platform {

std::int64_t nextRefreshDue(bool swapPaced, std::int64_t due, std::int64_t start, std::int64_t end,
                            std::int64_t period) {
  if (swapPaced && end - start >= period / 2) return end;
  std::int64_t next = due + period;
  if (end > next) next += (end - next + period - 1) / period * period;  // the first boundary at or after end
  return next;
}

}  // namespace vok::platform
