// NSWindow and NSScreen (contracts in appkit.h).
#include "platform/ns_window.h"

#include <SDL.h>

#include "platform/coregraphics.h"
#include "platform/display/session.h"
#include "platform/display/windows.h"
#include "platform/process/ending.h"

namespace {

// Ties a window to the SDL window that its content view brings. setContentView adopts that SDL
// window and applies the title and level, which may have been set earlier and waited in fields.
// With no SDL window the SDL calls are skipped, but the window's own state still changes. The key
// window is shared platform state: makeKeyAndOrderFront sets it, and close and dealloc clear it if
// it is this window.
SDL_Window* platformWindowOf(const NSView* view) {
  return view ? static_cast<SDL_Window*>(view->platformWindow()) : nullptr;
}

NSString* retained(NSString* string) { return string ? static_cast<NSString*>(string->retain()) : nil; }

}  // namespace

NSWindow* NSWindow::alloc() { return new NSWindow; }

NSWindow* NSWindow::initWithContentRect(NSRect rect, NSWindowStyleMask style, NSBackingStoreType, BOOL) {
  contentRect_ = rect;
  style_ = style;
  return this;
}

void NSWindow::setLevel(NSInteger level) {
  level_ = level;
  applyToPlatformWindow();
}

void NSWindow::setContentView(NSView* view) {
  // Retained before the old view is released, so setting the current view again cannot destroy it.
  if (view) view->retain();
  if (contentView_) {
    contentView_->setWindow(nil);
    contentView_->release();
  }
  contentView_ = view;
  if (!view) return;
  view->setWindow(this);
  // The view decides the content size; the origin given at init stays.
  contentRect_.size = view->frame().size;
  vok::platform::adoptWindow(platformWindowOf(view), this);
  applyToPlatformWindow();
}

void NSWindow::setTitle(NSString* title) {
  NSString* previous = title_;
  title_ = retained(title);
  if (previous) previous->release();
  applyToPlatformWindow();
}

// The title shown is the window's own, or the application's display name.
void NSWindow::applyToPlatformWindow() {
  SDL_Window* window = platformWindowOf(contentView_);
  if (!window) return;
  NSString* title = title_;
  if (!title || title->length() == 0) {
    title = NSBundle::mainBundle()->objectForInfoDictionaryKey("CFBundleDisplayName"_ns);
  }
  SDL_SetWindowTitle(window, title ? title->UTF8String() : "");
  // SDL's switch is on or off, so all levels above normal look the same.
  SDL_SetWindowAlwaysOnTop(window, level_ > kCGNormalWindowLevel ? SDL_TRUE : SDL_FALSE);
}

void NSWindow::center() {
  if (SDL_Window* window = platformWindowOf(contentView_)) {
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
}

void NSWindow::makeKeyAndOrderFront(id) {
  onScreen_ = true;
  vok::platform::setKeyWindow(this);
  SDL_Window* window = platformWindowOf(contentView_);
  if (!window) return;
  SDL_ShowWindow(window);
  SDL_RaiseWindow(window);
  SDL_SetWindowInputFocus(window);
}

void NSWindow::close() {
  if (auto* delegate = dynamic_cast<NSWindowDelegate*>(delegate_)) {
    // The one window's delegate ends the process (exit()) when it is told:
    // the platform's threads stop first (process/ending.h).
    vok::platform::runEndSteps();
    delegate->windowWillClose(NSNotification::notificationWithName("NSWindowWillCloseNotification"_ns, this));
  }
  // Reached when there is no delegate, or when the delegate returns without ending the process.
  onScreen_ = false;
  if (vok::platform::keyWindow() == this) vok::platform::setKeyWindow(nil);
  if (SDL_Window* window = platformWindowOf(contentView_)) SDL_HideWindow(window);
}

void NSWindow::miniaturize(id) {
  if (SDL_Window* window = platformWindowOf(contentView_)) SDL_MinimizeWindow(window);
}

void NSWindow::sendEvent(NSEvent* event) {
  // A mouse event the view does not handle comes back to this window through the responder chain.
  NSResponder* target = contentView_ ? static_cast<NSResponder*>(contentView_) : this;
  switch (event->type()) {
    case NSLeftMouseDown: target->mouseDown(event); break;
    case NSLeftMouseUp: target->mouseUp(event); break;
    case NSLeftMouseDragged: target->mouseDragged(event); break;
    case NSMouseMoved: target->mouseMoved(event); break;
    case NSKeyDown: keyDown(event); break;
    case NSKeyUp: keyUp(event); break;
    default: break;
  }
}

void NSWindow::dealloc() {
  // Otherwise keyWindow would go on returning a destroyed window.
  if (vok::platform::keyWindow() == this) vok::platform::setKeyWindow(nil);
  // Clears the view's link back to this window too, which matters if someone else still holds the
  // view.
  setContentView(nil);
  if (title_) title_->release();
  NSResponder::dealloc();
}

NSScreen* NSScreen::mainScreen() {
  SDL_Rect bounds;
  // The connection is checked first, so SDL is not asked about displays before there is one.
  if (!vok::platform::displayConnected() || SDL_GetDisplayBounds(0, &bounds) != 0) return nil;
  auto* screen = new NSScreen;
  screen->frame_ = NSMakeRect(bounds.x, bounds.y, bounds.w, bounds.h);
  return static_cast<NSScreen*>(screen->autorelease());
}
