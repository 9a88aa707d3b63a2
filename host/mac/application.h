// The program's shared application and its delegate.
//
// `Application` (an NSApplication, the Info.plist's principal class, created
// by name by NSApplicationMain) owns its `ApplicationDelegate`: it creates it
// in init and releases it in dealloc. The delegate's
// applicationWillFinishLaunching: is the launch sequence: pixel format, view,
// frame host, shared input, display link, window, menu bar, audio
// (delegate.cpp). Both classes are registered with the class runtime when the
// program loads. Main thread only.
#pragma once

#include "platform/appkit.h"

namespace vok::host::mac {

class Application : public NSApplication {
 public:
  static Class class_();
  static Application* alloc();
  // nil when the inherited initializer gives nil.
  Application* init() override;
  Class isa() const override { return class_(); }

 protected:
  void dealloc() override;
};

class ApplicationDelegate : public NSObject, public NSApplicationDelegate {
 public:
  static ApplicationDelegate* alloc();
  void applicationWillFinishLaunching(NSNotification* notification) override;
};

}  // namespace vok::host::mac
