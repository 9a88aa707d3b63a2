// The windows the event loop knows (contract in windows.h).
#include "platform/display/windows.h"

#include <map>

namespace vok::platform {
namespace {

struct Windows {
  std::map<Uint32, NSWindow*> byId;
  NSWindow* key = nullptr;
  bool active = false;
};

// Never destroyed: exit handlers may still send a window its close.
Windows& windows() {
  static Windows* instance = new Windows;
  return *instance;
}

}  // namespace

void adoptWindow(SDL_Window* window, NSWindow* owner) {
  if (window) windows().byId[SDL_GetWindowID(window)] = owner;
}

NSWindow* windowForPlatformId(Uint32 windowId) {
  auto& byId = windows().byId;
  auto found = byId.find(windowId);
  return found == byId.end() ? nullptr : found->second;
}

void setKeyWindow(NSWindow* window) { windows().key = window; }
NSWindow* keyWindow() { return windows().key; }
void setApplicationActive(bool active) { windows().active = active; }
bool applicationActive() { return windows().active; }

}  // namespace vok::platform
