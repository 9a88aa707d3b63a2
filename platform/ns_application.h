// NSApplication, NSApp and NSApplicationMain (AppKit; the whole contract in
// appkit.h). Main thread only, but for performSelectorOnMainThread (any
// thread; foundation.h).
#pragma once

#include <string>

#include "platform/ns_menu.h"
#include "platform/ns_window.h"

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
  void setMainMenu(NSMenu* menu);  // retains it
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
