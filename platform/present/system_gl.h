// The OpenGL 1.x calls of the host, under their GL names, routed through the
// platform's dispatch (gl_dispatch.h): each call below is the current table's
// entry. Include this instead of <GL/gl.h> in code that makes those calls;
// calls not listed in gl_entry_points.h are not available to the host.
//
// The calls are inline functions of namespace vok: code inside it that names
// glClear finds them before the system's declarations of the same names in
// the global namespace, which SDL and Mesa keep using. Nothing named gl* is
// defined outside a namespace, so no library's call can land here.
#pragma once

#include "platform/present/gl_dispatch.h"

namespace vok {

#define VOK_GL_CALL(name, result, parameters, arguments) \
  inline result name parameters { return ::vok::platform::currentGl().name arguments; }
VOK_GL_ENTRY_POINTS(VOK_GL_CALL)
#undef VOK_GL_CALL

}  // namespace vok
