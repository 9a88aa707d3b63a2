// llvmpipe's thread count (contract in llvmpipe_threads.h).
#include "platform/present/llvmpipe_threads.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

namespace vok::platform {

// An unknown count of 0 gives 4, 2 CPUs give 2, and 16 give 4.
unsigned llvmpipeThreads(unsigned hardwareThreads) {
  return hardwareThreads == 0 ? kLlvmpipeThreads : std::min(hardwareThreads, kLlvmpipeThreads);
}

void limitLlvmpipeThreads() {
  std::string threads = std::to_string(llvmpipeThreads(std::thread::hardware_concurrency()));
  // The final 0 tells setenv not to overwrite, which keeps a value the user has set.
  setenv("LP_NUM_THREADS", threads.c_str(), 0);
}

}  // namespace vok::platform
