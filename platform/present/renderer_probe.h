// Whether the display's OpenGL renderer is a hardware one (not part of any
// framework's interface): what NSOpenGLPFAAccelerated and the choice of
// present turn on.
//
// softwareRendererOnly probes once, with a hidden window and context (the
// caller must have no context current); true when the only renderer is a
// software one, or when no context can be made at all.
// Threads: the first call on the main thread, once the display is
// connected; later calls from any thread.
#pragma once

#include <string>

namespace vok::platform {

bool softwareRendererOnly();
// The renderer the probe found ("" when none could be made).
const std::string& probedRenderer();
// True for Mesa's software rasterizers.
bool isSoftwareRendererName(const char* renderer);

}  // namespace vok::platform
