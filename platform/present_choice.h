// Which present serves the view's context: the system's OpenGL or the
// platform's software presenter (software_gl.h).
//
// VOK_PRESENT=gl or VOK_PRESENT=software forces a path; unset or empty leaves
// the choice to the machine: the system's OpenGL where a hardware renderer
// exists, the software presenter where only a software one does. Anything
// else is refused: checkPresentRequest prints one line and exits with status 2.
// Where the software presenter cannot run (no window surface), the choice
// falls back to OpenGL with the reason, unless it was forced: then the
// process ends with status 1 (the caller's part).
// Threads: main thread, before any context exists.
#pragma once

#include <string>

namespace vok::platform {

enum class PresentPath { gl, software };

struct PresentRequest {
  bool valid = true;
  bool forced = false;
  PresentPath path = PresentPath::gl;  // when forced
  std::string error;                   // when not valid
};

// value: VOK_PRESENT's value, nullptr when unset.
PresentRequest parsePresentRequest(const char* value);
PresentPath choosePresent(const PresentRequest& request, bool hardwareRenderer);
const char* presentPathName(PresentPath path);

// The process's request, read once from the environment; an invalid one
// ends the process with status 2 and one line on standard error.
const PresentRequest& checkPresentRequest();

}  // namespace vok::platform
