// NSEvent and NSResponder (AppKit; the whole contract in appkit.h): the
// mouse and key events the event loop makes from SDL's, and the chain of
// responders they travel along. Main thread only.
#pragma once

#include "platform/foundation.h"

using NSEventType = NSUInteger;
constexpr NSEventType NSLeftMouseDown = 1;
constexpr NSEventType NSLeftMouseUp = 2;
constexpr NSEventType NSMouseMoved = 5;
constexpr NSEventType NSLeftMouseDragged = 6;
constexpr NSEventType NSKeyDown = 10;
constexpr NSEventType NSKeyUp = 11;

using NSEventModifierFlags = NSUInteger;
constexpr NSEventModifierFlags NSShiftKeyMask = 1 << 17;
constexpr NSEventModifierFlags NSControlKeyMask = 1 << 18;
constexpr NSEventModifierFlags NSAlternateKeyMask = 1 << 19;
constexpr NSEventModifierFlags NSCommandKeyMask = 1 << 20;

class NSEvent : public NSObject {
 public:
  // Autoreleased; the stand-ins of the +mouseEventWithType:... and
  // +keyEventWithType:... factories with the fields this platform uses.
  static NSEvent* mouseEventWithType(NSEventType type, NSPoint location, NSEventModifierFlags flags);
  static NSEvent* keyEventWithType(NSEventType type, NSEventModifierFlags flags, NSString* characters,
                                   NSString* charactersIgnoringModifiers, BOOL isARepeat);

  NSEventType type() const { return type_; }
  NSPoint locationInWindow() const { return location_; }
  NSEventModifierFlags modifierFlags() const { return flags_; }
  NSString* characters() const { return characters_; }
  NSString* charactersIgnoringModifiers() const { return charactersIgnoringModifiers_; }
  BOOL isARepeat() const { return repeat_; }

 protected:
  void dealloc() override;

 private:
  NSEventType type_ = 0;
  NSPoint location_;
  NSEventModifierFlags flags_ = 0;
  NSString* characters_ = nil;
  NSString* charactersIgnoringModifiers_ = nil;
  BOOL repeat_ = NO;
};

// Unhandled events pass to the next responder (a view's is its window).
class NSResponder : public NSObject {
 public:
  virtual void mouseDown(NSEvent* event);
  virtual void mouseUp(NSEvent* event);
  virtual void mouseDragged(NSEvent* event);
  virtual void mouseMoved(NSEvent* event);
  virtual void keyDown(NSEvent* event);
  virtual void keyUp(NSEvent* event);
  NSResponder* nextResponder() const { return nextResponder_; }
  void setNextResponder(NSResponder* responder) { nextResponder_ = responder; }

 private:
  NSResponder* nextResponder_ = nil;
};
