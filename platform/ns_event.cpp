// NSEvent and NSResponder (contracts in appkit.h).
#include "platform/ns_event.h"

namespace {

// Makes mouse and key events and passes unhandled ones along the responder chain. A key event
// retains its two strings until dealloc, so the caller may let go of them at once. Each default
// handler forwards to the next responder, and an event that reaches the end of the chain is
// dropped. The chain must not loop, or the forwarding would never end.
NSString* retained(NSString* string) { return string ? static_cast<NSString*>(string->retain()) : nil; }

}  // namespace

NSEvent* NSEvent::mouseEventWithType(NSEventType type, NSPoint location, NSEventModifierFlags flags) {
  auto* event = new NSEvent;
  event->type_ = type;
  event->location_ = location;
  event->flags_ = flags;
  // The pool takes over the one reference, so a receiver that keeps the event must retain it.
  return static_cast<NSEvent*>(event->autorelease());
}

NSEvent* NSEvent::keyEventWithType(NSEventType type, NSEventModifierFlags flags, NSString* characters,
                                   NSString* charactersIgnoringModifiers, BOOL isARepeat) {
  auto* event = new NSEvent;
  event->type_ = type;
  event->flags_ = flags;
  event->characters_ = retained(characters);
  event->charactersIgnoringModifiers_ = retained(charactersIgnoringModifiers);
  event->repeat_ = isARepeat;
  return static_cast<NSEvent*>(event->autorelease());
}

void NSEvent::dealloc() {
  if (characters_) characters_->release();
  if (charactersIgnoringModifiers_) charactersIgnoringModifiers_->release();
  NSObject::dealloc();
}

void NSResponder::mouseDown(NSEvent* event) {
  if (nextResponder_) nextResponder_->mouseDown(event);
}
void NSResponder::mouseUp(NSEvent* event) {
  if (nextResponder_) nextResponder_->mouseUp(event);
}
void NSResponder::mouseDragged(NSEvent* event) {
  if (nextResponder_) nextResponder_->mouseDragged(event);
}
void NSResponder::mouseMoved(NSEvent* event) {
  if (nextResponder_) nextResponder_->mouseMoved(event);
}
void NSResponder::keyDown(NSEvent* event) {
  if (nextResponder_) nextResponder_->keyDown(event);
}
void NSResponder::keyUp(NSEvent* event) {
  if (nextResponder_) nextResponder_->keyUp(event);
}
