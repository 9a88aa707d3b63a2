// SDL events to NSEvents: the translation behind the event loop of
// application.cpp (behaviour in appkit.h).
#include "platform/display/events.h"

#include <string>

#include "platform/appkit.h"
#include "platform/display/windows.h"

namespace {

struct SpecialKey {
  SDL_Keycode key;
  const char* characters;  // UTF-8 of the character AppKit gives the key
};

// Keys whose characters are not their symbol; the private-use characters
// are AppKit's function-key codes (NSUpArrowFunctionKey = U+F700, ...).
const SpecialKey kSpecialKeys[] = {
    {SDLK_RETURN, "\r"},           // NSCarriageReturnCharacter
    {SDLK_KP_ENTER, "\x03"},       // NSEnterCharacter
    {SDLK_TAB, "\t"},              // NSTabCharacter
    {SDLK_BACKSPACE, "\x7f"},      // NSDeleteCharacter
    {SDLK_ESCAPE, "\x1b"},         // escape
    {SDLK_UP, "\uF700"},           // NSUpArrowFunctionKey
    {SDLK_DOWN, "\uF701"},         // NSDownArrowFunctionKey
    {SDLK_LEFT, "\uF702"},         // NSLeftArrowFunctionKey
    {SDLK_RIGHT, "\uF703"},        // NSRightArrowFunctionKey
    {SDLK_F1, "\uF704"},           // NSF1FunctionKey
    {SDLK_F2, "\uF705"},           // NSF2FunctionKey
    {SDLK_F3, "\uF706"},           // NSF3FunctionKey
    {SDLK_F4, "\uF707"},           // NSF4FunctionKey
    {SDLK_F5, "\uF708"},           // NSF5FunctionKey
    {SDLK_F6, "\uF709"},           // NSF6FunctionKey
    {SDLK_F7, "\uF70A"},           // NSF7FunctionKey
    {SDLK_F8, "\uF70B"},           // NSF8FunctionKey
    {SDLK_F9, "\uF70C"},           // NSF9FunctionKey
    {SDLK_F10, "\uF70D"},          // NSF10FunctionKey
    {SDLK_F11, "\uF70E"},          // NSF11FunctionKey
    {SDLK_F12, "\uF70F"},          // NSF12FunctionKey
    {SDLK_INSERT, "\uF727"},       // NSInsertFunctionKey
    {SDLK_DELETE, "\uF728"},       // NSDeleteFunctionKey
    {SDLK_HOME, "\uF729"},         // NSHomeFunctionKey
    {SDLK_END, "\uF72B"},          // NSEndFunctionKey
    {SDLK_PAGEUP, "\uF72C"},       // NSPageUpFunctionKey
    {SDLK_PAGEDOWN, "\uF72D"},     // NSPageDownFunctionKey
};

// The characters of a key without modifiers; empty for modifier keys and
// keys AppKit reports as flag changes rather than key events.
std::string plainCharacters(SDL_Keycode key) {
  for (const SpecialKey& special : kSpecialKeys) {
    if (special.key == key) return special.characters;
  }
  if (key >= 0x20 && key < 0x7f) return std::string(1, static_cast<char>(key));
  return {};
}

NSEventModifierFlags modifierFlags(Uint16 mod) {
  NSEventModifierFlags flags = 0;
  if (mod & KMOD_CTRL) flags |= NSCommandKeyMask;
  if (mod & KMOD_ALT) flags |= NSAlternateKeyMask;
  if (mod & KMOD_SHIFT) flags |= NSShiftKeyMask;
  return flags;
}

// AppKit's convention: y up from the bottom row of the content.
NSPoint windowLocation(NSWindow* window, int x, int y) {
  return NSMakePoint(x, window->contentRect().size.height - 1 - y);
}

bool wantsMouseMoved(NSWindow* window, NSPoint location) {
  NSView* view = window->contentView();
  if (!view) return false;
  for (NSTrackingArea* area : view->trackingAreas()) {
    NSTrackingAreaOptions options = area->options();
    bool active = (options & NSTrackingActiveAlways) ||
                  ((options & NSTrackingActiveInActiveApp) && vok::platform::applicationActive());
    NSRect rect = area->rect();
    rect.origin = NSPoint{};  // the area covers the view; its origin is the view's own
    if ((options & NSTrackingMouseMoved) && active && NSPointInRect(location, rect)) return true;
  }
  return false;
}

void dispatchMotion(const SDL_MouseMotionEvent& motion) {
  NSWindow* window = vok::platform::windowForPlatformId(motion.windowID);
  if (!window) return;
  NSPoint location = windowLocation(window, motion.x, motion.y);
  NSEventModifierFlags flags = modifierFlags(SDL_GetModState());
  if (motion.state & SDL_BUTTON_LMASK) {
    window->sendEvent(NSEvent::mouseEventWithType(NSLeftMouseDragged, location, flags));
  } else if (wantsMouseMoved(window, location)) {
    window->sendEvent(NSEvent::mouseEventWithType(NSMouseMoved, location, flags));
  }
}

void dispatchButton(const SDL_MouseButtonEvent& button) {
  NSWindow* window = vok::platform::windowForPlatformId(button.windowID);
  if (!window || button.button != SDL_BUTTON_LEFT) return;
  NSEventType type = button.type == SDL_MOUSEBUTTONDOWN ? NSLeftMouseDown : NSLeftMouseUp;
  NSPoint location = windowLocation(window, button.x, button.y);
  window->sendEvent(NSEvent::mouseEventWithType(type, location, modifierFlags(SDL_GetModState())));
}

void dispatchKey(const SDL_KeyboardEvent& key) {
  std::string plain = plainCharacters(key.keysym.sym);
  if (plain.empty() || !NSApp) return;
  std::string characters = plain;
  bool letter = plain.size() == 1 && plain[0] >= 'a' && plain[0] <= 'z';
  if (letter && (key.keysym.mod & KMOD_SHIFT)) characters[0] = static_cast<char>(plain[0] - 'a' + 'A');
  NSEventType type = key.type == SDL_KEYDOWN ? NSKeyDown : NSKeyUp;
  NSApp->sendEvent(NSEvent::keyEventWithType(type, modifierFlags(key.keysym.mod),
                                             NSString::stringWithUTF8String(characters.c_str()),
                                             NSString::stringWithUTF8String(plain.c_str()), key.repeat != 0));
}

void dispatchWindowEvent(const SDL_WindowEvent& change) {
  NSWindow* window = vok::platform::windowForPlatformId(change.windowID);
  switch (change.event) {
    case SDL_WINDOWEVENT_CLOSE:
      if (window) window->performClose(nil);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      vok::platform::setApplicationActive(true);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      vok::platform::setApplicationActive(false);
      break;
    default:
      break;
  }
}

}  // namespace

void vok::platform::dispatchPlatformEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_MOUSEMOTION: dispatchMotion(event.motion); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: dispatchButton(event.button); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: dispatchKey(event.key); break;
    case SDL_WINDOWEVENT: dispatchWindowEvent(event.window); break;
    default: break;  // SDL_QUIT follows a window's close, which ends the program itself
  }
}
