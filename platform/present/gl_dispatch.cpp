// The per-thread GL dispatch (contract in gl_dispatch.h).
#include "platform/present/gl_dispatch.h"

#include <SDL.h>

#include <mutex>

namespace vok::platform {
namespace {

// A call that does nothing, of the entry's own type.
template <typename Entry>
struct NoCall;
template <typename Result, typename... Parameters>
struct NoCall<Result (*)(Parameters...)> {
  static Result call(Parameters...) { return Result(); }
};

constexpr GlDispatch kNoGl = {
#define VOK_GL_NO_CALL(name, result, parameters, arguments) .name = &NoCall<decltype(GlDispatch::name)>::call,
    VOK_GL_ENTRY_POINTS(VOK_GL_NO_CALL)
#undef VOK_GL_NO_CALL
};

thread_local const GlDispatch* current = &kNoGl;

// The entry point named, or the no-op standing in for it.
template <typename Fn>
void resolve(Fn& slot, const char* name, Fn fallback) {
  void* found = SDL_GL_GetProcAddress(name);
  slot = found ? reinterpret_cast<Fn>(found) : fallback;
}

}  // namespace

const GlDispatch& currentGl() { return *current; }

void useGl(const GlDispatch* table) { current = table ? table : &kNoGl; }

const GlDispatch& noGl() { return kNoGl; }

const GlDispatch& systemGl() {
  static GlDispatch table = kNoGl;
  static std::once_flag resolved;
  std::call_once(resolved, [] {
#define VOK_GL_RESOLVE(name, result, parameters, arguments) resolve(table.name, #name, kNoGl.name);
    VOK_GL_ENTRY_POINTS(VOK_GL_RESOLVE)
#undef VOK_GL_RESOLVE
  });
  return table;
}

}  // namespace vok::platform
