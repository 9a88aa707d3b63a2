// The per-thread GL dispatch (contract in gl_dispatch.h).
#include "platform/gl_dispatch.h"

#include <SDL.h>

#include <mutex>

namespace vok::platform {
namespace {

// Gives each thread a table of GL functions that can be called at any time. A thread starts on the
// table of no-ops and changes it with useGl, while currentGl returns whichever is selected. The
// system table is filled once for the whole process, by name through SDL, and a name that is not
// found keeps its no-op. The no-ops write nothing back, so noGenTextures leaves the caller's array
// as it was.
void noGenTextures(GLsizei, GLuint*) {}
void noBindTexture(GLenum, GLuint) {}
void noTexParameteri(GLenum, GLenum, GLint) {}
void noPixelStorei(GLenum, GLint) {}
void noTexImage2D(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) {}
void noTexSubImage2D(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*) {}
void noEnable(GLenum) {}
void noEnableClientState(GLenum) {}
void noViewport(GLint, GLint, GLsizei, GLsizei) {}
void noMatrixMode(GLenum) {}
void noLoadIdentity() {}
void noVertexPointer(GLint, GLenum, GLsizei, const void*) {}
void noTexCoordPointer(GLint, GLenum, GLsizei, const void*) {}
void noClearColor(GLfloat, GLfloat, GLfloat, GLfloat) {}
void noClear(GLbitfield) {}
void noDrawArrays(GLenum, GLint, GLsizei) {}

// Filled by position, so the order must follow the fields of GlDispatch. Several entries share a
// signature, such as noEnable and noMatrixMode, and the compiler would accept them swapped.
constexpr GlDispatch kNoGl = {
    noGenTextures, noBindTexture,       noTexParameteri, noPixelStorei,   noTexImage2D,    noTexSubImage2D,
    noEnable,      noEnableClientState, noViewport,      noMatrixMode,    noLoadIdentity,  noVertexPointer,
    noTexCoordPointer, noClearColor,    noClear,         noDrawArrays,
};

// Never null, so currentGl can dereference it without a check.
thread_local const GlDispatch* current = &kNoGl;

// The entry point named, or the no-op standing in for it.
template <typename Fn>
void resolve(Fn& slot, const char* name, Fn fallback) {
  void* found = SDL_GL_GetProcAddress(name);
  slot = found ? reinterpret_cast<Fn>(found) : fallback;
}

}  // namespace

const GlDispatch& currentGl() { return *current; }

// Only the pointer is kept, so the table must live as long as a thread may use it.
void useGl(const GlDispatch* table) { current = table ? table : &kNoGl; }

const GlDispatch& noGl() { return kNoGl; }

const GlDispatch& systemGl() {
  static GlDispatch table = kNoGl;
  static std::once_flag resolved;
  // Runs on the first call only, and threads arriving meanwhile wait for it. A name that SDL
  // cannot find at that moment stays a no-op for the rest of the process.
  std::call_once(resolved, [] {
    resolve(table.genTextures, "glGenTextures", kNoGl.genTextures);
    resolve(table.bindTexture, "glBindTexture", kNoGl.bindTexture);
    resolve(table.texParameteri, "glTexParameteri", kNoGl.texParameteri);
    resolve(table.pixelStorei, "glPixelStorei", kNoGl.pixelStorei);
    resolve(table.texImage2D, "glTexImage2D", kNoGl.texImage2D);
    resolve(table.texSubImage2D, "glTexSubImage2D", kNoGl.texSubImage2D);
    resolve(table.enable, "glEnable", kNoGl.enable);
    resolve(table.enableClientState, "glEnableClientState", kNoGl.enableClientState);
    resolve(table.viewport, "glViewport", kNoGl.viewport);
    resolve(table.matrixMode, "glMatrixMode", kNoGl.matrixMode);
    resolve(table.loadIdentity, "glLoadIdentity", kNoGl.loadIdentity);
    resolve(table.vertexPointer, "glVertexPointer", kNoGl.vertexPointer);
    resolve(table.texCoordPointer, "glTexCoordPointer", kNoGl.texCoordPointer);
    resolve(table.clearColor, "glClearColor", kNoGl.clearColor);
    resolve(table.clear, "glClear", kNoGl.clear);
    resolve(table.drawArrays, "glDrawArrays", kNoGl.drawArrays);
  });
  return table;
}

}  // namespace vok::platform
