// NSWindow and NSScreen (AppKit; the whole contract in appkit.h). A window
// shows its content view's platform window; the main screen is display 0.
// Main thread only.
#pragma once

#include "platform/ns_view.h"

using NSWindowStyleMask = NSUInteger;
constexpr NSWindowStyleMask NSTitledWindowMask = 1;
constexpr NSWindowStyleMask NSClosableWindowMask = 2;
using NSBackingStoreType = NSUInteger;
constexpr NSBackingStoreType NSBackingStoreBuffered = 2;

class NSWindowDelegate {
 public:
  virtual void windowWillClose(NSNotification*) {}

 protected:
  ~NSWindowDelegate() = default;
};

class NSWindow : public NSResponder {
 public:
  static NSWindow* alloc();
  // The window appears with its content view, which brings the platform window.
  NSWindow* initWithContentRect(NSRect rect, NSWindowStyleMask style, NSBackingStoreType backing, BOOL defer);
  void setOpaque(BOOL opaque) { opaque_ = opaque; }
  void setHidesOnDeactivate(BOOL hides) { hidesOnDeactivate_ = hides; }
  void setLevel(NSInteger level);
  NSInteger level() const { return level_; }
  void setContentView(NSView* view);  // retains it
  NSView* contentView() const { return contentView_; }
  void setDelegate(id delegate) { delegate_ = delegate; }
  id delegate() const { return delegate_; }
  void setTitle(NSString* title);
  void center();
  void makeKeyAndOrderFront(id sender);
  // Stops the platform's threads (process/ending.h: the delegate is told
  // windowWillClose:, which ends this program), tells the delegate, then
  // takes the window off the screen.
  void close();
  void performClose(id) { close(); }
  void miniaturize(id sender);
  // Routes an event to the handlers: mouse to the content view, keys to the window.
  void sendEvent(NSEvent* event);
  NSRect contentRect() const { return contentRect_; }

 protected:
  void dealloc() override;

 private:
  void applyToPlatformWindow();
  NSRect contentRect_;
  NSWindowStyleMask style_ = 0;
  BOOL opaque_ = NO;
  BOOL hidesOnDeactivate_ = NO;
  NSInteger level_ = 0;
  NSView* contentView_ = nil;
  id delegate_ = nil;
  NSString* title_ = nil;
  bool onScreen_ = false;
};

class NSScreen : public NSObject {
 public:
  // Display 0, autoreleased; nil when there is no display.
  static NSScreen* mainScreen();
  NSRect frame() const { return frame_; }

 private:
  NSRect frame_;
};
