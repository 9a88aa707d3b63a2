// Stands in for AppKit: the shared application and its run loop, menus with
// key equivalents, windows, views, events, tracking areas and screens.
//
// `NSApplicationMain` connects to the display (SDL video on X11), reads
// NSPrincipalClass from the main bundle's Info.plist, creates that class by
// name as the shared application (`NSApp`), asks NSBundle to load the main nib
// (NSMainNibFile, nil when the plist names none) with NSApp as owner through
// the method table, sends the delegate applicationWillFinishLaunching: and
// applicationDidFinishLaunching:, then runs the event loop on the main thread.
// It never returns. With no display it prints one line naming the cause and
// exits with status 1; an Info.plist it cannot read, one that names no
// principal class or a class the runtime does not know, a principal class
// that is no NSApplication, and a main nib that does not load end it the
// same way. A VOK_REALTIME other than on or off (refresh_priority.h) is
// refused first, with one line and status 2.
//
// Events: SDL events become NSEvents sent to the key window. Motion without
// the primary button is mouseMoved: (only inside an active tracking area of the
// content view), with it mouseDragged:; primary button down/up; key down (with
// isARepeat) and key up with their characters. locationInWindow counts y up
// from the bottom: SDL row r arrives as y = contentHeight - 1 - r. While a
// drag leaves the window, positions outside it arrive as they are. The window
// manager's close (WM_DELETE_WINDOW) is the window's close, which tells its
// delegate windowWillClose:.
//
// Key equivalents go through the main menu first: Ctrl stands for Command and
// Alt for Option; an item matches when its key equals the key's character and
// its modifier mask equals the pressed Command/Option/Shift modifiers.
// hide: minimizes the window; hideOtherApplications: and
// unhideAllApplications: have no Linux meaning and do nothing;
// terminate: ends the process with exit(0).
//
// Limits on Linux: menus are a model only (nothing is drawn); no
// application activation (setHidesOnDeactivate: is recorded only); one screen
// (display 0, nil when there is none); window levels above normal keep the
// window on top; key characters follow the key's symbol, with Shift applied to
// letters only. Threads: everything here is main-thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation.h"

class NSWindow;
class NSMenu;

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

using NSWindowStyleMask = NSUInteger;
constexpr NSWindowStyleMask NSTitledWindowMask = 1;
constexpr NSWindowStyleMask NSClosableWindowMask = 2;
using NSBackingStoreType = NSUInteger;
constexpr NSBackingStoreType NSBackingStoreBuffered = 2;

using NSTrackingAreaOptions = NSUInteger;
constexpr NSTrackingAreaOptions NSTrackingMouseMoved = 0x02;
constexpr NSTrackingAreaOptions NSTrackingActiveInActiveApp = 0x40;
constexpr NSTrackingAreaOptions NSTrackingActiveAlways = 0x80;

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

class NSTrackingArea : public NSObject {
 public:
  static NSTrackingArea* alloc();
  NSTrackingArea* initWithRect(NSRect rect, NSTrackingAreaOptions options, id owner, id userInfo);
  NSRect rect() const { return rect_; }
  NSTrackingAreaOptions options() const { return options_; }
  id owner() const { return owner_; }

 private:
  NSRect rect_;
  NSTrackingAreaOptions options_ = 0;
  id owner_ = nil;
};

class NSView : public NSResponder {
 public:
  static NSView* alloc();
  NSView* initWithFrame(NSRect frame);
  NSRect frame() const { return frame_; }
  NSRect bounds() const { return NSRect{{0, 0}, frame_.size}; }
  NSWindow* window() const { return window_; }
  void addTrackingArea(NSTrackingArea* area);  // retains it
  const std::vector<NSTrackingArea*>& trackingAreas() const { return trackingAreas_; }
  // The platform window this view draws into, or nullptr (only GL views have one).
  virtual void* platformWindow() const { return nullptr; }
  void setWindow(NSWindow* window);

 protected:
  void dealloc() override;

 private:
  NSRect frame_;
  NSWindow* window_ = nil;
  std::vector<NSTrackingArea*> trackingAreas_;
};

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
  // Tells the delegate windowWillClose:, then takes the window off the screen.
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

class NSMenuItem : public NSObject {
 public:
  static NSMenuItem* alloc();
  static NSMenuItem* separatorItem();  // autoreleased
  NSMenuItem* initWithTitle(NSString* title, SEL action, NSString* keyEquivalent);
  NSString* title() const { return title_; }
  SEL action() const { return action_; }
  NSString* keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalentModifierMask(NSEventModifierFlags mask) { mask_ = mask; }
  NSEventModifierFlags keyEquivalentModifierMask() const { return mask_; }
  void setTarget(id target) { target_ = target; }
  id target() const { return target_; }
  void setSubmenu(NSMenu* submenu);  // retains it
  NSMenu* submenu() const { return submenu_; }
  BOOL isSeparatorItem() const { return separator_; }

 protected:
  void dealloc() override;

 private:
  NSString* title_ = nil;
  SEL action_ = nullptr;
  NSString* keyEquivalent_ = nil;
  NSEventModifierFlags mask_ = NSCommandKeyMask;
  id target_ = nil;
  NSMenu* submenu_ = nil;
  BOOL separator_ = NO;
};

class NSMenu : public NSObject {
 public:
  static NSMenu* alloc();
  NSMenu* initWithTitle(NSString* title);
  NSString* title() const { return title_; }
  // The new item belongs to the menu; the caller gets no reference of its own.
  NSMenuItem* addItemWithTitle(NSString* title, SEL action, NSString* keyEquivalent);
  void addItem(NSMenuItem* item);  // retains it
  void setSubmenu(NSMenu* submenu, NSMenuItem* item) { item->setSubmenu(submenu); }
  NSInteger numberOfItems() const { return static_cast<NSInteger>(items_.size()); }
  NSMenuItem* itemAtIndex(NSInteger index) const;
  // Sends the action of the first item, here or in a submenu, whose key
  // equivalent matches the event; YES when one was sent.
  BOOL performKeyEquivalent(NSEvent* event);

 protected:
  void dealloc() override;

 private:
  NSString* title_ = nil;
  std::vector<NSMenuItem*> items_;
};

class NSApplicationDelegate {
 public:
  virtual void applicationWillFinishLaunching(NSNotification*) {}
  virtual void applicationDidFinishLaunching(NSNotification*) {}

 protected:
  ~NSApplicationDelegate() = default;
};

class NSApplication : public NSResponder {
 public:
  static Class class_();
  // The shared application: created from cls (alloc, init) on first use.
  static NSApplication* sharedApplication(Class cls);
  // Becomes NSApp. There is one shared application per process: a second one
  // gives nil (and is released), as does a failure to connect.
  NSApplication* init() override;
  Class isa() const override { return class_(); }

  void setDelegate(id delegate) { delegate_ = delegate; }  // not retained
  id delegate() const { return delegate_; }
  void setMainMenu(NSMenu* menu);      // retains it
  NSMenu* mainMenu() const { return mainMenu_; }
  void setServicesMenu(NSMenu* menu);  // retains it
  NSMenu* servicesMenu() const { return servicesMenu_; }
  // Registered as setAppleMenu: (reached through performSelector:withObject:).
  NSMenu* appleMenu() const { return appleMenu_; }
  void setAppleMenuInternal(NSMenu* menu);

  void terminate(id sender);
  void hide(id sender);
  void hideOtherApplications(id) {}
  void unhideAllApplications(id) {}
  void orderFrontStandardAboutPanel(id sender);

  // Sends the delegate its two launch messages, then handles events forever.
  [[noreturn]] void run();
  void finishLaunching();
  // Key equivalents first, then the key window.
  void sendEvent(NSEvent* event);
  NSWindow* keyWindow() const;

 protected:
  void dealloc() override;

 private:
  id delegate_ = nil;
  NSMenu* mainMenu_ = nil;
  NSMenu* servicesMenu_ = nil;
  NSMenu* appleMenu_ = nil;
};

extern NSApplication* NSApp;

int NSApplicationMain(int argc, const char** argv);

namespace vok::platform {
// Not in AppKit: the class NSApplicationMain makes the shared application,
// given why the bundle's Info.plist could not be read (empty when it was)
// and its NSPrincipalClass (or null); nullptr with a one-line cause when the
// plist could not be read, names no class or a class not registered.
Class principalClassFor(const std::string& infoPlistError, const char* principal, std::string& cause);
}  // namespace vok::platform
