// The present path from the request and the machine (contract in
// present_choice.h).
#include "platform/present/present_choice.h"

namespace vok::platform {

PresentPath choosePresent(PresentRequest request, bool hardwareRenderer) {
  switch (request) {
    case PresentRequest::gl:
      return PresentPath::gl;
    case PresentRequest::software:
      return PresentPath::software;
    case PresentRequest::automatic:
      break;
  }
  return hardwareRenderer ? PresentPath::gl : PresentPath::software;
}

const char* presentPathName(PresentPath path) { return path == PresentPath::gl ? "gl" : "software"; }

}  // namespace vok::platform
