// Not a framework's face: the platform's own settings, which the program's
// entry reads with all of vok's settings and gives the platform once, on the
// main thread, before NSApplicationMain. Nothing in the platform reads the
// environment for them.
//
// present: which present serves the view's context (present/present_choice.h);
// realtime: whether the display link asks for real-time scheduling
// (refresh/refresh_priority.h). Read from any thread after that.
#pragma once

namespace vok::platform {

enum class PresentRequest { automatic, gl, software };

struct PlatformSettings {
  PresentRequest present = PresentRequest::automatic;
  bool realtime = true;
};

void configurePlatform(const PlatformSettings& settings);
const PlatformSettings& platformSettings();

}  // namespace vok::platform
