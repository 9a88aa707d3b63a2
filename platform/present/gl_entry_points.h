// Every OpenGL 1.x call the host makes, listed once. Each entry is
//
//   X(name, return type, (parameters), (arguments))
//
// and every place that needs the list expands it: the dispatch table's
// fields (gl_dispatch.h), the no-op table and the resolver (gl_dispatch.cpp),
// the software presenter's table (software_gl.cpp) and the host's calls
// (system_gl.h). Tables are filled by name with designated initializers, so a
// call missing from one, or two swapped, does not build.
#pragma once

#include <GL/gl.h>

// clang-format off
#define VOK_GL_ENTRY_POINTS(X)                                                                            \
  X(glGenTextures, void, (GLsizei n, GLuint* textures), (n, textures))                                    \
  X(glBindTexture, void, (GLenum target, GLuint texture), (target, texture))                              \
  X(glTexParameteri, void, (GLenum target, GLenum name, GLint value), (target, name, value))              \
  X(glPixelStorei, void, (GLenum name, GLint value), (name, value))                                       \
  X(glTexImage2D, void,                                                                                   \
    (GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,       \
     GLenum format, GLenum type, const void* pixels),                                                     \
    (target, level, internalFormat, width, height, border, format, type, pixels))                        \
  X(glTexSubImage2D, void,                                                                                \
    (GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,          \
     GLenum type, const void* pixels),                                                                    \
    (target, level, x, y, width, height, format, type, pixels))                                          \
  X(glEnable, void, (GLenum capability), (capability))                                                    \
  X(glEnableClientState, void, (GLenum array), (array))                                                   \
  X(glViewport, void, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))           \
  X(glMatrixMode, void, (GLenum mode), (mode))                                                            \
  X(glLoadIdentity, void, (), ())                                                                         \
  X(glVertexPointer, void, (GLint size, GLenum type, GLsizei stride, const void* pointer),                \
    (size, type, stride, pointer))                                                                        \
  X(glTexCoordPointer, void, (GLint size, GLenum type, GLsizei stride, const void* pointer),              \
    (size, type, stride, pointer))                                                                        \
  X(glClearColor, void, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha), (red, green, blue, alpha)) \
  X(glClear, void, (GLbitfield mask), (mask))                                                             \
  X(glDrawArrays, void, (GLenum mode, GLint first, GLsizei count), (mode, first, count))
// clang-format on
