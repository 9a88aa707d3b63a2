// The table through which the host reaches every OpenGL 1.x call it makes,
// owned by the platform (the way glad and libepoxy resolve entry points).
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

#include <GL/gl.h>

namespace vok::platform {

struct GlDispatch {
  void (*genTextures)(GLsizei n, GLuint* textures);
  void (*bindTexture)(GLenum target, GLuint texture);
  void (*texParameteri)(GLenum target, GLenum name, GLint value);
  void (*pixelStorei)(GLenum name, GLint value);
  void (*texImage2D)(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                     GLenum format, GLenum type, const void* pixels);
  void (*texSubImage2D)(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                        GLenum type, const void* pixels);
  void (*enable)(GLenum capability);
  void (*enableClientState)(GLenum array);
  void (*viewport)(GLint x, GLint y, GLsizei width, GLsizei height);
  void (*matrixMode)(GLenum mode);
  void (*loadIdentity)();
  void (*vertexPointer)(GLint size, GLenum type, GLsizei stride, const void* pointer);
  void (*texCoordPointer)(GLint size, GLenum type, GLsizei stride, const void* pointer);
  void (*clearColor)(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
  void (*clear)(GLbitfield mask);
  void (*drawArrays)(GLenum mode, GLint first, GLsizei count);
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
