// The table through which the host reaches every OpenGL 1.x call it makes,
// owned by the platform (the way glad and libepoxy resolve entry points).
// Its entries are those of gl_entry_points.h, under their GL names.
//
// Each thread has a current table, chosen with its current context: the
// system's OpenGL (entry points from SDL_GL_GetProcAddress, resolved once, the
// first time a system context is made current) or the platform's software
// presenter (software_gl.h). A thread with no context current calls a table
// of no-ops, as GL does nothing without a context. The host never defines or
// links GL symbols itself, so SDL's and Mesa's own calls are never caught.
//
// Threads: any; the table is per thread. Entry points that cannot be resolved
// become no-ops; nothing here fails otherwise.
#pragma once

#include "platform/present/gl_entry_points.h"

namespace vok::platform {

struct GlDispatch {
#define VOK_GL_FIELD(name, result, parameters, arguments) result(*name) parameters;
  VOK_GL_ENTRY_POINTS(VOK_GL_FIELD)
#undef VOK_GL_FIELD
};

// The calling thread's table.
const GlDispatch& currentGl();
// Makes table the calling thread's; nullptr selects the no-op table.
void useGl(const GlDispatch* table);
// The system OpenGL's entry points; call only once SDL has loaded its GL
// library (a GL window exists).
const GlDispatch& systemGl();
// The table of no-ops.
const GlDispatch& noGl();

}  // namespace vok::platform
