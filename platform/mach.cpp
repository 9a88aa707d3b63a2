// The Mach clock on CLOCK_MONOTONIC (contract in mach.h).
#include "platform/mach.h"

#include <time.h>

kern_return_t mach_timebase_info(mach_timebase_info_data_t* info) {
  info->numer = 1;
  info->denom = 1;
  return KERN_SUCCESS;
}

std::uint64_t mach_absolute_time() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}
