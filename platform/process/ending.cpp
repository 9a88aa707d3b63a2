// The steps run before a normal end (contract in ending.h).
#include "platform/process/ending.h"

#include <vector>

namespace vok::platform {
namespace {

// Never destroyed: an exit handler may still look at it.
std::vector<void (*)()>& steps() {
  static auto* list = new std::vector<void (*)()>;
  return *list;
}

}  // namespace

void addEndStep(void (*step)()) { steps().push_back(step); }

void runEndSteps() {
  std::vector<void (*)()>& list = steps();
  while (!list.empty()) {
    void (*step)() = list.back();
    list.pop_back();
    step();
  }
}

}  // namespace vok::platform
