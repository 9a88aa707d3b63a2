// The present path from VOK_PRESENT and the machine (contract in
// present_choice.h).
#include "platform/present_choice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sdl_session.h"

namespace vok::platform {

PresentRequest parsePresentRequest(const char* value) {
  PresentRequest request;
  if (!value || !*value) return request;
  if (std::strcmp(value, "gl") == 0 || std::strcmp(value, "software") == 0) {
    request.forced = true;
    // Only the two accepted words get here, so the first letter tells them apart.
    request.path = value[0] == 'g' ? PresentPath::gl : PresentPath::software;
    return request;
  }
  request.valid = false;
  std::string shown;
  // Keeps the message to one short line: at most 40 characters are quoted, and a line break or a
  // non-ASCII byte shows as a question mark.
  for (const char* c = value; *c && shown.size() < 40; ++c) {
    unsigned char u = static_cast<unsigned char>(*c);
    shown += (u >= 0x20 && u < 0x7F) ? *c : '?';
  }
  request.error = "VOK_PRESENT must be gl or software (or unset), not \"" + shown + "\"";
  return request;
}

PresentPath choosePresent(const PresentRequest& request, bool hardwareRenderer) {
  // A forced path wins even where hardwareRenderer says otherwise.
  if (request.forced) return request.path;
  return hardwareRenderer ? PresentPath::gl : PresentPath::software;
}

const char* presentPathName(PresentPath path) { return path == PresentPath::gl ? "gl" : "software"; }

const PresentRequest& checkPresentRequest() {
  // A static local, so the environment is read on the first call only. An invalid request exits
  // inside the lambda, before the static is set, so callers get back only valid ones.
  static const PresentRequest request = [] {
    PresentRequest r = parsePresentRequest(std::getenv("VOK_PRESENT"));
    if (!r.valid) {
      std::fprintf(stderr, "%s: %s\n", programName(), r.error.c_str());
      std::fflush(stderr);
      std::exit(2);
    }
    return r;
  }();
  return request;
}

}  // namespace vok::platform
