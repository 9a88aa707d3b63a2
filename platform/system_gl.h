// The OpenGL 1.x calls of the host, under their GL names, routed through the
// platform's dispatch (gl_dispatch.h): each name below is the current table's
// entry. Include this instead of <GL/gl.h> in code that makes those calls;
// calls not listed here are not available to the host.
#pragma once

#include "platform/gl_dispatch.h"

#define glGenTextures (::vok::platform::currentGl().genTextures)
#define glBindTexture (::vok::platform::currentGl().bindTexture)
#define glTexParameteri (::vok::platform::currentGl().texParameteri)
#define glPixelStorei (::vok::platform::currentGl().pixelStorei)
#define glTexImage2D (::vok::platform::currentGl().texImage2D)
#define glTexSubImage2D (::vok::platform::currentGl().texSubImage2D)
#define glEnable (::vok::platform::currentGl().enable)
#define glEnableClientState (::vok::platform::currentGl().enableClientState)
#define glViewport (::vok::platform::currentGl().viewport)
#define glMatrixMode (::vok::platform::currentGl().matrixMode)
#define glLoadIdentity (::vok::platform::currentGl().loadIdentity)
#define glVertexPointer (::vok::platform::currentGl().vertexPointer)
#define glTexCoordPointer (::vok::platform::currentGl().texCoordPointer)
#define glClearColor (::vok::platform::currentGl().clearColor)
#define glClear (::vok::platform::currentGl().clear)
#define glDrawArrays (::vok::platform::currentGl().drawArrays)
