// The Mach absolute clock (contract in mach.h).
#include "platform/mach.h"

#include "platform/process/clock.h"

kern_return_t mach_timebase_info(mach_timebase_info_data_t* info) {
  info->numer = 1;
  info->denom = 1;
  return KERN_SUCCESS;
}

std::uint64_t mach_absolute_time() { return static_cast<std::uint64_t>(vok::platform::monotonicNs()); }
