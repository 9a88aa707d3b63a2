// Which present serves the view's context: the system's OpenGL or the
// platform's software presenter (software_gl.h).
//
// A request of gl or software (configure.h) forces that path; automatic
// leaves the choice to the machine: the system's OpenGL where a hardware
// renderer exists, the software presenter where only a software one does.
// Where the software presenter cannot run (no window surface), the choice
// falls back to OpenGL with the reason, unless it was forced: then the
// process ends with status 1 (the caller's part). Pure; any thread.
#pragma once

#include "platform/configure.h"

namespace vok::platform {

enum class PresentPath { gl, software };

PresentPath choosePresent(PresentRequest request, bool hardwareRenderer);
const char* presentPathName(PresentPath path);

}  // namespace vok::platform
