/*
 * Ties the delegate's lifetime to the application object's, and gives the class runtime a factory
 * through which it can create that object by class name.
 */
#include "host/mac/application.h"

namespace vok::host::mac {
namespace {

// Registered when the program loads, so NSApplicationMain finds the
// principal class by name.
[[maybe_unused]] const Class kApplicationClass = Application::class_();

}  // namespace

Class Application::class_() {
  static Class cls = objc_registerClass("Application", NSApplication::class_(),
                                        [] { return static_cast<id>(Application::alloc()); });
  return cls;
}

Application* Application::alloc() { return new Application; }

Application* Application::init() {
  if (!NSApplication::init()) return nil;
  NSAutoreleasePool* pool = NSAutoreleasePool::alloc()->init();
  // AppKit's setDelegate takes no reference, so the one from alloc is kept until dealloc releases
  // it.
  ApplicationDelegate* delegate = static_cast<ApplicationDelegate*>(ApplicationDelegate::alloc()->init());
  setDelegate(delegate);
  pool->release();
  return this;
}

void Application::dealloc() {
  if (id d = delegate()) {
    // Cleared before the release, so NSApplication never points at a freed delegate.
    setDelegate(nil);
    d->release();
  }
  NSApplication::dealloc();
}

ApplicationDelegate* ApplicationDelegate::alloc() { return new ApplicationDelegate; }

}  // namespace vok::host::mac
