// The renderer probe (contract in renderer_probe.h).
#include "platform/present/renderer_probe.h"

#include <GL/gl.h>
#include <SDL.h>

#include <cstring>

#include "platform/display/session.h"

namespace vok::platform {
namespace {

struct Probe {
  int softwareOnly = -1;  // -1 not probed yet
  std::string renderer;
};

Probe& probe() {
  static Probe* instance = new Probe;
  return *instance;
}

}  // namespace

bool isSoftwareRendererName(const char* renderer) {
  static const char* const software[] = {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"};
  if (!renderer) return true;
  for (const char* name : software) {
    if (std::strstr(renderer, name)) return true;
  }
  return false;
}

bool softwareRendererOnly() {
  Probe& p = probe();
  if (p.softwareOnly >= 0) return p.softwareOnly != 0;
  p.softwareOnly = 1;
  if (!displayConnected()) return true;
  SDL_Window* window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!window) return true;
  if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    p.renderer = renderer ? renderer : "";
    p.softwareOnly = isSoftwareRendererName(renderer) ? 1 : 0;
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(context);
  }
  SDL_DestroyWindow(window);
  return p.softwareOnly != 0;
}

const std::string& probedRenderer() {
  softwareRendererOnly();
  return probe().renderer;
}

}  // namespace vok::platform
